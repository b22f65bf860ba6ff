#!/bin/sh
# deb_test.sh BUILD: builds the .deb with CPack, checks its control fields
# and file list, unpacks it with dpkg-deb -x and runs the program from there.
. "$(dirname "$0")/common.sh"
need cpack dpkg-deb dpkg-shlibdeps
build=$1
(cd "$build" && rm -f eolconv_*.deb && cpack -G DEB) >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "cpack -G DEB"; }
deb=$(ls "$build"/eolconv_*.deb)
version=$(dpkg-deb --field "$deb" Version)

dpkg-deb --field "$deb" Package Maintainer Depends Description >"$scratch/fields"
cat "$scratch/fields"
grep -qx 'Package: eolconv' "$scratch/fields" || fail "package name"
grep -q '^Maintainer: .*<.*@.*>' "$scratch/fields" || fail "no maintainer address"
grep -q '^Depends: .*libc6' "$scratch/fields" || fail "Depends does not name libc6"
grep -q '^Description: .*line terminators' "$scratch/fields" || fail "description"

dpkg-deb -x "$deb" "$scratch/root"
program="$scratch/root/usr/bin/eolconv"
[ -x "$program" ] || fail "no executable usr/bin/eolconv in the package"
doc="$scratch/root/usr/share/doc/eolconv"
gzip -dc "$scratch/root/usr/share/man/man1/eolconv.1.gz" | cmp - "$build/man/eolconv.1" ||
    fail "the packaged man page differs from the configured one"
gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
head -n 1 "$scratch/changelog" | grep -q "^eolconv ($version) " ||
    fail "the changelog does not start with version $version"
# The maintainer is set in one place: the control field and the changelog agree.
maintainer=$(sed -n 's/^Maintainer: //p' "$scratch/fields")
grep -qF -- " -- $maintainer  " "$scratch/changelog" || fail "the changelog names another maintainer"
grep -qx 'License: Expat' "$doc/copyright" || fail "no licence in the copyright file"
expect_run 255 "$scratch/sample.unix" "$program" -unix <"$scratch/sample"
expect_run 26 "$scratch/sample-sub.mac" "$program" -MAC <"$scratch/sample-sub"
echo "ran $program from $(basename "$deb")"
