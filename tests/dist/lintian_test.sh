#!/bin/sh
# lintian_test.sh BUILD: Debian's own checker finds no error and no warning in
# the .deb that linux_deb_package built; its informational notes are printed.
. "$(dirname "$0")/common.sh"
need lintian
deb=$(ls "$1"/eolconv_*.deb) || fail "no .deb in $1"
status=0
lintian --info --display-experimental --pedantic --fail-on error,warning "$deb" \
    >"$scratch/tags" 2>"$scratch/log" || status=$?
cat "$scratch/tags"
[ "$status" -eq 0 ] || { cat "$scratch/log"; fail "lintian found errors or warnings in $deb"; }
echo "lintian: no error or warning in $(basename "$deb")"
