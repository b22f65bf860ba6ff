#!/bin/sh
# dist.sh SOURCE OUT WORK CMAKE VERSION EPOCH: the release in OUT: the source
# tarball, the Debian packages built from it with dpkg-buildpackage, the
# Windows .zip cross-built from it with mingw-w64, the npm package built from
# it for WebAssembly, and SHA256SUMS. WORK holds
# the builds. EPOCH, the release date, is SOURCE_DATE_EPOCH unless the
# environment sets it: every file time in the archives is that.
set -eu
source=$1
out=$2
work=$3
cmake=$4
version=$5
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$6}
export SOURCE_DATE_EPOCH
name=eolconv-$version
# The binary packages of debian/control; their debug symbols stay out.
packages=$(sed -n 's/^Package: *//p' "$source/debian/control")
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

step() {
    echo "dist: $*"
}

# OUT may be any folder: only the release's own files are replaced there.
rm -rf "$work"
mkdir -p "$work" "$out"
rm -f "$out/$name.tar.gz" "$out/$name"-win*.zip "$out/$name.tgz" "$out/SHA256SUMS"
for package in $packages; do
    rm -f "$out/${package}_$version"-*_*.deb
done
out=$(cd "$out" && pwd)
work=$(cd "$work" && pwd)

# The tarball holds the files git tracks, as they are in the working tree;
# unpacked from a tarball (no git), every file but the build folder. Names
# sorted, owner root, one time, no write bit but the owner's: the same bytes
# from every checkout of one commit. debian/ stays out: a distribution adds
# its own packaging to the upstream tarball, as the package below does.
step "source tarball $name.tar.gz"
cd "$source"
if git rev-parse --show-toplevel >/dev/null 2>&1; then
    git ls-files -z -- . ':(exclude)debian' >"$work/files"
else
    find . \( -path ./build -o -path ./.git -o -path ./debian \) -prune -o -type f -print0 |
        sed -z 's,^\./,,' >"$work/files"
fi
tar --create --null --files-from="$work/files" --sort=name --format=gnu \
    --owner=0 --group=0 --numeric-owner --mode=go-w,a+rX --mtime="@$SOURCE_DATE_EPOCH" \
    --transform="s,^,$name/," | gzip -9n >"$out/$name.tar.gz"

# The Debian packages, from the tarball as a distribution builds them. Its
# build (dh) takes SOURCE_DATE_EPOCH from debian/changelog, of the same date.
step "Debian packages, with dpkg-buildpackage"
mkdir "$work/deb"
cp "$out/$name.tar.gz" "$work/deb/eolconv_$version.orig.tar.gz"
tar -xzf "$out/$name.tar.gz" -C "$work/deb"
cp -R "$source/debian" "$work/deb/$name/"
(cd "$work/deb/$name" && dpkg-buildpackage -us -uc -J"$jobs") >"$work/deb.log" 2>&1 ||
    { cat "$work/deb.log"; echo "dist: dpkg-buildpackage failed" >&2; exit 1; }
debs=
for package in $packages; do
    deb=$(cd "$work/deb" && ls "${package}_$version"-*_*.deb) || { echo "dist: no $package package" >&2; exit 1; }
    cp "$work/deb/$deb" "$out/"
    debs="$debs $deb"
done

step "Windows .zip, with mingw-w64"
tar -xzf "$out/$name.tar.gz" -C "$work"
"$cmake" -S "$work/$name" -B "$work/windows" -DCMAKE_BUILD_TYPE=Release -DEOLCONV_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$work/$name/cmake/mingw-w64-x86_64.cmake" >"$work/windows.log" 2>&1 &&
    "$cmake" --build "$work/windows" -j"$jobs" >>"$work/windows.log" 2>&1 &&
    (cd "$work/windows" && cpack -G ZIP) >>"$work/windows.log" 2>&1 ||
    { cat "$work/windows.log"; echo "dist: the Windows build failed" >&2; exit 1; }
cp "$work/windows/eolconv-$version"-win*.zip "$out/"

step "npm package $name.tgz, with clang for wasm32"
"$cmake" -S "$work/$name" -B "$work/wasm" -DCMAKE_BUILD_TYPE=Release -DEOLCONV_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$work/$name/cmake/wasm32-wasi.cmake" >"$work/wasm.log" 2>&1 &&
    "$cmake" --build "$work/wasm" -j"$jobs" >>"$work/wasm.log" 2>&1 ||
    { cat "$work/wasm.log"; echo "dist: the WebAssembly build failed" >&2; exit 1; }
[ -f "$work/wasm/$name.tgz" ] || { cat "$work/wasm.log"; echo "dist: no npm tarball (npm is needed)" >&2; exit 1; }
cp "$work/wasm/$name.tgz" "$out/"

cd "$out"
# shellcheck disable=SC2086 # one word a package file
sha256sum -- "$name.tar.gz" $debs "$name"-win*.zip "$name.tgz" >SHA256SUMS
step "in $out:"
cat SHA256SUMS
