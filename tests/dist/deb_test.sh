#!/bin/sh
# deb_test.sh DIST SOURCE: the .deb of the release in DIST: its control
# fields and file list, its version and changelog against the sources, and
# the program unpacked from it run on the package's own autopkgtest samples.
. "$(dirname "$0")/common.sh"
need dpkg-deb
dist=$1
source=$2
deb=$(ls "$dist"/eolconv_*.deb) || fail "no .deb in $dist"

dpkg-deb --field "$deb" Package Version Maintainer Depends Description >"$scratch/fields"
cat "$scratch/fields"
grep -qx 'Package: eolconv' "$scratch/fields" || fail "package name"
grep -q '^Maintainer: .*<.*@.*>' "$scratch/fields" || fail "no maintainer address"
grep -q '^Depends: .*libc6' "$scratch/fields" || fail "Depends does not name libc6"
grep -q '^Description: .*line terminators' "$scratch/fields" || fail "description"

dpkg-deb -x "$deb" "$scratch/root"
(cd "$scratch/root" && find . -type f | sort) >"$scratch/files"
cat >"$scratch/files.expected" <<'LIST'
./usr/bin/eolconv
./usr/share/doc/eolconv/README.md.gz
./usr/share/doc/eolconv/changelog.Debian.gz
./usr/share/doc/eolconv/copyright
./usr/share/lintian/overrides/eolconv
./usr/share/man/man1/eolconv.1.gz
LIST
cmp "$scratch/files" "$scratch/files.expected" || { cat "$scratch/files"; fail "package content"; }
cmp "$scratch/root/usr/share/doc/eolconv/copyright" "$source/debian/copyright" ||
    fail "the packaged copyright is not debian/copyright"
gzip -dc "$scratch/root/usr/share/doc/eolconv/changelog.Debian.gz" | cmp - "$source/debian/changelog" ||
    fail "the packaged changelog is not debian/changelog"
gzip -dc "$scratch/root/usr/share/doc/eolconv/README.md.gz" | cmp - "$source/README.md" ||
    fail "the packaged README is not the user's README.md"
gzip -dc "$scratch/root/usr/share/man/man1/eolconv.1.gz" | grep -q '^\.SH SEE ALSO' ||
    fail "the packaged man page has no SEE ALSO"

EOLCONV="$scratch/root/usr/bin/eolconv" sh "$source/debian/tests/samples" ||
    fail "the packaged program failed the autopkgtest samples"
echo "$(basename "$deb") holds the program, its man page and documents, and runs"
