#!/bin/sh
# test.sh CTEST BUILD QEMU [CTEST-ARGUMENTS...]: runs the tests of a cross
# build made by build.sh, under qemu-user, on every core.
. "$(dirname "$0")/common.sh"
ctest=$1
build=$2
need "$3"
shift 3
[ -f "$build/CTestTestfile.cmake" ] || lacking "$build was not built (see the cross_*_build tests)"
"$ctest" --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
