#!/bin/sh
# build.sh CMAKE SOURCE PRESET TRIPLET ARCH MULTIARCH QEMU BUILD TARGETS
# [OPTION...]: configures (with the cache OPTIONs) and builds the TARGETS
# (one word, separated by spaces) of the cross preset PRESET
# (Debian's g++-TRIPLET, GoogleTest of Debian architecture ARCH in
# /usr/lib/MULTIARCH) in the folder BUILD, which
# belongs to the test build, so that a developer's build/PRESET is left
# alone. The build lists the GoogleTest cases by running the suites under
# QEMU. It compiles on every core, or as many as CMAKE_BUILD_PARALLEL_LEVEL
# says.
. "$(dirname "$0")/common.sh"
cmake=$1
source=$2
preset=$3
triplet=$4
arch=$5
multiarch=$6
qemu=$7
build=$8
targets=$9
shift 9
need "$triplet-g++" "$qemu"
# Debian 12 has no libgtest-dev:riscv64; the toolchain then builds the
# source that the googletest package installs.
[ -e "/usr/lib/$multiarch/libgtest.a" ] ||
    need_file /usr/src/googletest/CMakeLists.txt "libgtest-dev:$arch, or googletest where there is none"
"$cmake" -S "$source" --preset "$preset" -B "$build" "$@" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "configure $build"; }
# shellcheck disable=SC2086 # one word a target
"$cmake" --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target $targets \
    >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "build $build"; }
echo "built $build"
