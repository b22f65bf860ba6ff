#!/bin/sh
# mingw-editorconfig.sh [PREFIX]: libeditorconfig and the PCRE2 it needs,
# cross-built for 64-bit Windows with mingw-w64 from Debian's source packages
# (Debian ships neither for mingw), static, into PREFIX (by default the
# mingw-w64 tree, /usr/x86_64-w64-mingw32, where the windows preset finds
# them). eolfix.exe then reads .editorconfig files as eolfix does. Their
# licences go to PREFIX/share/licenses, for the Windows zip.
#
# Needs root where PREFIX is the system's, the mingw-w64 compilers, cmake,
# and apt's deb-src entries (added here for Debian's own mirrors where none
# are set).
set -eu
prefix=${1:-/usr/x86_64-w64-mingw32}
here=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$here/cmake/mingw-w64-x86_64.cmake

if ! grep -rqs '^deb-src \|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >/etc/apt/sources.list.d/debian-src.sources
    fi
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/debian-src.list
    fi
    apt-get update
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Only the upstream tarballs are built: a mirror may lack some other file of
# a source package (apt then ends with an error having fetched the rest),
# and neither library needs Debian's changes to build for Windows.
apt-get source --download-only pcre2 editorconfig-core || true
for package in pcre2 editorconfig-core; do
    set -- "${package}"_*.orig.tar.*
    [ -f "$1" ] || { echo "mingw-editorconfig.sh: no source of $package was fetched" >&2; exit 1; }
    tar xf "$1"
done
pcre2=$(find . -maxdepth 1 -type d -name 'pcre2-*')
editorconfig=$(find . -maxdepth 1 -type d -name 'editorconfig-core-c-*')

cmake -S "$pcre2" -B pcre2-build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build pcre2-build -j "$(nproc)"
cmake --install pcre2-build

cmake -S "$editorconfig" -B editorconfig-build -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_DOCUMENTATION=OFF -DPCRE2_STATIC=ON \
    -DPCRE2_INCLUDE_DIR="$prefix/include" -DPCRE2_LIBRARY_RELEASE="$prefix/lib/libpcre2-8.a"
cmake --build editorconfig-build -j "$(nproc)" --target editorconfig_static
# Under the name the build looks for; only the static library, so that
# eolfix.exe needs no DLL beside it.
install -m 644 editorconfig-build/lib/libeditorconfig_static.a "$prefix/lib/libeditorconfig.a"
mkdir -p "$prefix/include/editorconfig" "$prefix/share/licenses/editorconfig" \
    "$prefix/share/licenses/pcre2"
install -m 644 "$editorconfig"/include/editorconfig/*.h "$prefix/include/editorconfig/"
install -m 644 "$editorconfig/LICENSE" "$prefix/share/licenses/editorconfig/LICENSE"
install -m 644 "$pcre2/LICENCE" "$prefix/share/licenses/pcre2/LICENCE"
echo "libeditorconfig and PCRE2 for mingw-w64 installed under $prefix"
