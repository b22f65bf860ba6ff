#!/bin/sh
# deb_test.sh DIST SOURCE: the .debs of the release in DIST, one for each
# package of debian/control: their control fields and file lists, their
# changelog and copyright against the sources, the library's exports against
# the header and the symbols file, and the packages unpacked into one folder
# put through their own autopkgtests: the program on its samples, a C program
# built against the library, the Python module on a sample.
. "$(dirname "$0")/common.sh"
need dpkg-deb dpkg-architecture nm readelf cc cmake pkg-config /usr/bin/python3
dist=$1
source=$2
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# The extension module is named for the interpreter it was built against,
# Debian's default one.
extension=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
root=$scratch/root

# deb PACKAGE: the .deb of PACKAGE in DIST.
deb() {
    ls "$dist/$1"_*.deb || { echo "FAIL: no .deb of $1 in $dist" >&2; exit 1; }
}

# fields FILE LINE...: each LINE is a field of FILE's control, as it is.
fields() {
    file=$1
    shift
    dpkg-deb --field "$file" >"$scratch/fields"
    for line in "$@"; do
        grep -qxF -- "$line" "$scratch/fields" || { cat "$scratch/fields"; fail "$(basename "$file"): no '$line'"; }
    done
}

# content FILE: FILE holds exactly the files and links listed on standard
# input (links as NAME -> TARGET), with @MULTIARCH@ and @EXTENSION@ replaced.
content() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
        sort >"$scratch/files"
    sed "s/@MULTIARCH@/$multiarch/g; s/@EXTENSION@/$extension/g" | sort >"$scratch/files.expected"
    cmp "$scratch/files" "$scratch/files.expected" ||
        { diff "$scratch/files.expected" "$scratch/files"; fail "content of $(basename "$1")"; }
}

# Every package: the version of debian/changelog, its copyright and changelog.
version=$(sed -n '1s/^eolconv (\([^)]*\)).*/\1/p' "$source/debian/changelog")
packages=$(sed -n 's/^Package: *//p' "$source/debian/control")
[ "$(echo "$packages" | tr '\n' ' ')" = "eolconv libeolconv1 libeolconv-dev python3-eolconv " ] ||
    fail "debian/control has other packages than these tests know: $packages"
for package in $packages; do
    file=$(deb "$package")
    dpkg-deb -x "$file" "$root"
    fields "$file" "Package: $package" "Version: $version"
    [ "$package" = eolconv ] || fields "$file" "Source: eolconv"
    grep -q '^Maintainer: .*<.*@.*>' "$scratch/fields" || fail "$package: no maintainer address"
    cmp "$root/usr/share/doc/$package/copyright" "$source/debian/copyright" ||
        fail "$package: the packaged copyright is not debian/copyright"
    gzip -dc "$root/usr/share/doc/$package/changelog.Debian.gz" | cmp - "$source/debian/changelog" ||
        fail "$package: the packaged changelog is not debian/changelog"
done

program=$(deb eolconv)
fields "$program" "Section: utils" "Multi-Arch: foreign"
grep -q '^Depends: .*libc6' "$scratch/fields" || fail "eolconv: Depends does not name libc6"
grep -q '^Description: .*line terminators' "$scratch/fields" || fail "eolconv: description"
grep -q '^Depends: .*libeditorconfig0' "$scratch/fields" ||
    fail "eolconv: Depends does not name libeditorconfig0, which eolfix needs"
content "$program" <<'LIST'
./usr/bin/eolconv
./usr/bin/eolfix
./usr/share/doc/eolconv/README.md.gz
./usr/share/doc/eolconv/changelog.Debian.gz
./usr/share/doc/eolconv/copyright
./usr/share/man/man1/eolconv.1.gz
./usr/share/man/man1/eolfix.1.gz
LIST
gzip -dc "$root/usr/share/doc/eolconv/README.md.gz" | cmp - "$source/README.md" ||
    fail "the packaged README is not the user's README.md"
gzip -dc "$root/usr/share/man/man1/eolconv.1.gz" | grep -q '^\.SH SEE ALSO' ||
    fail "the packaged man page has no SEE ALSO"

library=$(deb libeolconv1)
fields "$library" "Section: libs" "Multi-Arch: same"
grep -q '^Depends: .*libc6' "$scratch/fields" || fail "libeolconv1: Depends does not name libc6"
content "$library" <<'LIST'
./usr/lib/@MULTIARCH@/libeolconv.so.1 -> libeolconv.so.1.2.0
./usr/lib/@MULTIARCH@/libeolconv.so.1.2.0
./usr/share/doc/libeolconv1/changelog.Debian.gz
./usr/share/doc/libeolconv1/copyright
LIST
so=$root/usr/lib/$multiarch/libeolconv.so.1.2.0
readelf -d "$so" | grep -q 'SONAME.*\[libeolconv\.so\.1\]' || fail "libeolconv.so.1.2.0: SONAME"
# Exported: the functions of the header, no other symbol; all of them in the
# symbols file, which says they came with 1.1.0, or 1.2.0 for counting.
sed -n 's/^EOLCONV_API [^(]*[ *]\(eolconv_[a-z0-9_]*\)(.*/\1/p' "$source/include/eolconv.h" |
    sort >"$scratch/api"
[ -s "$scratch/api" ] || fail "no function found in include/eolconv.h"
nm -D --defined-only --format=posix "$so" | awk '{ print $1 }' | sort >"$scratch/exports"
cmp "$scratch/exports" "$scratch/api" ||
    { diff "$scratch/api" "$scratch/exports"; fail "libeolconv.so.1 exports other symbols than the header's"; }
dpkg-deb --info "$library" symbols >"$scratch/symbols" || fail "libeolconv1 has no symbols file"
sed -n -e 's/^ \(eolconv_count[a-z0-9_]*\)@Base 1\.2\.0$/\1/p' \
    -e '/^ eolconv_count/!s/^ \(eolconv_[a-z0-9_]*\)@Base 1\.1\.0$/\1/p' "$scratch/symbols" >"$scratch/symbols.names"
cmp "$scratch/symbols.names" "$scratch/api" ||
    { cat "$scratch/symbols"; fail "the symbols file does not list each function of the header at its version"; }
head -n 1 "$scratch/symbols" | grep -qx 'libeolconv\.so\.1 libeolconv1 #MINVER#' ||
    fail "the symbols file is not of libeolconv.so.1 in libeolconv1"

dev=$(deb libeolconv-dev)
fields "$dev" "Section: libdevel" "Multi-Arch: same" "Depends: libeolconv1 (= $version)"
content "$dev" <<'LIST'
./usr/include/eolconv.h
./usr/lib/@MULTIARCH@/cmake/eolconv/eolconv-config-version.cmake
./usr/lib/@MULTIARCH@/cmake/eolconv/eolconv-config.cmake
./usr/lib/@MULTIARCH@/cmake/eolconv/eolconv-targets-none.cmake
./usr/lib/@MULTIARCH@/cmake/eolconv/eolconv-targets.cmake
./usr/lib/@MULTIARCH@/libeolconv.a
./usr/lib/@MULTIARCH@/libeolconv.so -> libeolconv.so.1
./usr/lib/@MULTIARCH@/pkgconfig/eolconv.pc
./usr/share/doc/libeolconv-dev/changelog.Debian.gz
./usr/share/doc/libeolconv-dev/copyright
./usr/share/doc/libeolconv-dev/examples/CMakeLists.txt
./usr/share/doc/libeolconv-dev/examples/eolconv_pipe.c
LIST
cmp "$root/usr/include/eolconv.h" "$source/include/eolconv.h" || fail "the packaged header is not include/eolconv.h"

module=$(deb python3-eolconv)
fields "$module" "Section: python"
! grep -q "^Multi-Arch:" "$scratch/fields" || fail "python3-eolconv: a Multi-Arch field"
for bound in '>= 3\.[0-9]*~' '<< 3\.[0-9]*'; do
    grep -q "^Depends: .*python3 ($bound)" "$scratch/fields" ||
        fail "python3-eolconv: Depends does not bind it to the interpreter it was built for"
done
content "$module" <<'LIST'
./usr/lib/python3/dist-packages/eolconv/__init__.py
./usr/lib/python3/dist-packages/eolconv/_eolconv@EXTENSION@
./usr/lib/python3/dist-packages/eolconv/_eolconv.pyi
./usr/lib/python3/dist-packages/eolconv/py.typed
./usr/share/doc/python3-eolconv/changelog.Debian.gz
./usr/share/doc/python3-eolconv/copyright
./usr/share/doc/python3-eolconv/examples/dask_convert.py
LIST

# The autopkgtests, on the packages unpacked together.
EOLCONV="$root/usr/bin/eolconv" sh "$source/debian/tests/samples" ||
    fail "the packaged program failed the autopkgtest samples"
EOLCONV_ROOT=$root sh "$source/debian/tests/c-library" || fail "the C library failed its autopkgtest"
EOLCONV_ROOT=$root sh "$source/debian/tests/python-module" || fail "the Python module failed its autopkgtest"
echo "the .debs of $(echo "$packages" | tr '\n' ' ')hold what they should, and run"
