#!/bin/sh
# build.sh CMAKE SOURCE BUILD: the npm package built with clang's wasm32
# target into BUILD, as the preset wasm builds it, for the js_* tests.
. "$(dirname "$0")/../dist/common.sh"
need clang wasm-ld npm
need_file /usr/lib/wasm32-wasi/libc.a wasi-libc
need_file /usr/lib/llvm-14/include/wasm32-wasi/c++/v1/span libc++-14-dev-wasm32
cmake=$1
source=$2
build=$3
# Its make is its own, not a part of the one running the tests.
env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "$cmake" -S "$source" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$source/cmake/wasm32-wasi.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DEOLCONV_WERROR=ON >"$scratch/log" 2>&1 &&
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "$cmake" --build "$build" -j2 >>"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "the wasm build failed"; }
ls -l "$build"/*.wasm "$build"/*.tgz
