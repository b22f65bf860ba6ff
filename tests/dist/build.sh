#!/bin/sh
# build.sh CMAKE SOURCE BUILD [CMAKE-ARGUMENTS...]: a release build of the
# program alone in a folder of its own, for the packaging tests.
. "$(dirname "$0")/common.sh"
cmake=$1
source=$2
build=$3
shift 3
"$cmake" -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DEOLCONV_BUILD_TESTS=OFF "$@" \
    >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "configure $build"; }
"$cmake" --build "$build" -j4 >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "build $build"; }
echo "built $build"
