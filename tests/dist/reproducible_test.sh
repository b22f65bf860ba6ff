#!/bin/sh
# reproducible_test.sh CMAKE SOURCE WORK: the release (target dist) made twice
# from the files of SOURCE that git tracks, copied into two folders of
# different paths and depths, with no SOURCE_DATE_EPOCH set: the tarball, the
# .debs, the .zip, the npm tarball and SHA256SUMS must be the same bytes. The
# packages are built with nocheck: the unit tests they would build and run
# again are the suite's own (run optimised and hardened by the x86_64 cross
# build), and debian_package checks what the packages hold and runs their
# autopkgtests. The other tests check the first release's contents
# (WORK/a/build/dist).
. "$(dirname "$0")/common.sh"
need git tar gzip dpkg-buildpackage dh x86_64-w64-mingw32-g++-posix clang wasm-ld npm
need_file /usr/lib/wasm32-wasi/libc.a wasi-libc
need_file /usr/lib/llvm-14/include/wasm32-wasi/c++/v1/span libc++-14-dev-wasm32
cmake=$1
source=$2
work=$3
rm -rf "$work"

# One snapshot of the sources for both, taken once: the tree may change
# while the first release is built.
mkdir -p "$work/snapshot"
(cd "$source" && git ls-files -z | tar --null --files-from=- -cf -) | tar -xf - -C "$work/snapshot"

release() {
    copy=$1
    shift
    mkdir -p "$copy"
    cp -R "$work/snapshot" "$copy/src"
    # A checkout of its own, so that dist lists the files as it does in one.
    git -C "$copy/src" init -q && git -C "$copy/src" add -A
    env -u SOURCE_DATE_EPOCH "$@" "$cmake" -S "$copy/src" -B "$copy/build" \
        -DEOLCONV_BUILD_TESTS=OFF >"$copy/log" 2>&1 &&
        env -u SOURCE_DATE_EPOCH "$@" "$cmake" --build "$copy/build" --target dist \
            >>"$copy/log" 2>&1 || { cat "$copy/log"; fail "release in $copy"; }
    echo "released in $copy/build/dist"
}

release "$work/a" DEB_BUILD_OPTIONS=nocheck
release "$work/b/a/longer/path" DEB_BUILD_OPTIONS=nocheck

a=$work/a/build/dist
b=$work/b/a/longer/path/build/dist
(cd "$a" && ls) >"$scratch/a"
(cd "$b" && ls) >"$scratch/b"
cat "$scratch/a"
cmp "$scratch/a" "$scratch/b" || fail "the two releases hold other files"
# A .deb of every package of debian/control, the tarball, the .zip and the
# npm tarball, each in SHA256SUMS.
for kind in '*.tar.gz' '*.zip' '*.tgz' SHA256SUMS; do
    grep -qx "$(echo "$kind" | sed 's/\./\\./g; s/\*/.*/')" "$scratch/a" || fail "no $kind in the release"
done
for package in $(sed -n 's/^Package: *//p' "$work/snapshot/debian/control"); do
    grep -q "^${package}_.*\.deb$" "$scratch/a" || fail "no .deb of $package in the release"
done
(cd "$a" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
awk '{ print $2 }' "$a/SHA256SUMS" | sort >"$scratch/summed"
grep -vx SHA256SUMS "$scratch/a" | cmp - "$scratch/summed" || fail "SHA256SUMS does not list every file"
status=0
while read -r file; do
    cmp "$a/$file" "$b/$file" || status=1
done <"$scratch/a"
[ "$status" -eq 0 ] || fail "two releases of the same sources differ"
echo "two releases in two folders are byte for byte the same"
