#!/bin/sh
# lintian_test.sh CHANGES_FOLDER: Debian's own checker finds no error and no
# warning in the source package and in every binary package that the release
# built with dpkg-buildpackage (all listed in the .changes, which lintian
# follows); its informational notes are printed.
. "$(dirname "$0")/common.sh"
need lintian
changes=$(ls "$1"/eolconv_*.changes) || fail "no .changes in $1"
# The .changes must name the source and a .deb of every package (and of their
# debug symbols), or lintian would pass over what it leaves out.
sed -n 's/^Binary: *//p' "$changes" | tr ' ' '\n' | grep -v -- '-dbgsym$' | sort >"$scratch/binaries"
sed -n 's/^Package: *//p' "$(dirname "$changes")"/eolconv-*/debian/control | sort >"$scratch/packages"
cmp "$scratch/binaries" "$scratch/packages" || fail "$changes does not list every package"
while read -r package; do
    grep -q " ${package}_[^ ]*\.deb$" "$changes" || fail "$changes lists no .deb of $package"
done <"$scratch/packages"
grep -q ' eolconv_[^ ]*\.dsc$' "$changes" || fail "$changes lists no source package"
status=0
lintian --display-info --display-experimental --pedantic --fail-on error,warning "$changes" \
    >"$scratch/tags" 2>"$scratch/log" || status=$?
cat "$scratch/tags"
[ "$status" -eq 0 ] || { cat "$scratch/log"; fail "lintian found errors or warnings in $changes"; }
echo "lintian: no error or warning in $(basename "$changes"), its source and $(tr '\n' ' ' <"$scratch/packages")"
