#!/bin/sh
# test.sh CTEST BUILD QEMU [CTEST-ARGUMENTS...]: runs the tests of a cross
# build made by build.sh, under qemu-user, on every core or as many as
# CTEST_PARALLEL_LEVEL says. The build is its setup test (common.sh).
. "$(dirname "$0")/common.sh"
ctest=$1
build=$2
need "$3"
shift 3
"$ctest" --test-dir "$build" --output-on-failure --no-tests=error -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@"
