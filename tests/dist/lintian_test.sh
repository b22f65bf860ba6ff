#!/bin/sh
# lintian_test.sh CHANGES_FOLDER: Debian's own checker finds no error and no
# warning in the source and binary packages that the release built with
# dpkg-buildpackage; its informational notes are printed.
. "$(dirname "$0")/common.sh"
need lintian
changes=$(ls "$1"/eolconv_*.changes) || fail "no .changes in $1"
status=0
lintian --info --display-experimental --pedantic --fail-on error,warning "$changes" \
    >"$scratch/tags" 2>"$scratch/log" || status=$?
cat "$scratch/tags"
[ "$status" -eq 0 ] || { cat "$scratch/log"; fail "lintian found errors or warnings in $changes"; }
echo "lintian: no error or warning in $(basename "$changes") and its packages"
