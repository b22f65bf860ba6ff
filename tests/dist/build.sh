#!/bin/sh
# build.sh CMAKE SOURCE BUILD [CMAKE-ARGUMENTS...]: a release build of the
# program alone in a folder of its own, for the packaging tests. Four compile
# jobs, or as many as CMAKE_BUILD_PARALLEL_LEVEL says.
. "$(dirname "$0")/common.sh"
cmake=$1
source=$2
build=$3
shift 3
"$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DEOLCONV_BUILD_TESTS=OFF "$@" \
    >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "configure $build"; }
"$cmake" --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "build $build"; }
echo "built $build"
