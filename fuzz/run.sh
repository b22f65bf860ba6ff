#!/bin/sh
# Builds the fuzz targets with clang in a build folder of its own and runs
# each for half of a bounded time: convert_fuzz (the kernels) and api_fuzz
# (eolconv_convert). New inputs go to <build>/corpus/<target>, findings to
# <build>/findings; the committed seeds in fuzz/corpus, which both targets
# read, are only read.
#
# Usage: run.sh <cmake> <build folder> [seconds]
# Exit status: 0 no finding, 1 a finding or a failed build, 77 skipped because
# clang or libFuzzer is missing (a failure instead when CI=true). The build
# takes four jobs, or as many as CMAKE_BUILD_PARALLEL_LEVEL says.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cmake=$1
build=$2
seconds=${3:-60}

missing() {
    if [ "${CI:-}" = true ]; then
        echo "fuzz: $1; .ci/run must install it" >&2
        exit 1
    fi
    echo "fuzz: skipped: $1; tests/install-tools installs every test tool"
    exit 77
}

clang=
for candidate in clang++ clang++-14; do
    if command -v "$candidate" >/dev/null 2>&1; then
        clang=$candidate
        break
    fi
done
[ -n "$clang" ] || missing "clang++ not found (apt-get install clang)"

mkdir -p "$build/probe"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$build/probe/probe.cpp"
"$clang" -fsanitize=fuzzer,address,undefined "$build/probe/probe.cpp" -o "$build/probe/probe" \
    >"$build/probe/log" 2>&1 ||
    missing "$clang cannot link libFuzzer (apt-get install libclang-rt-14-dev)"

"$cmake" -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$cmake" --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}"

for target in convert_fuzz api_fuzz; do
    mkdir -p "$build/corpus/$target" "$build/findings"
    if ! "$build/$target" -max_total_time=$((seconds / 2)) -max_len=4096 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
        "$build/corpus/$target" "$here/corpus"; then
        echo "fuzz: $target found a fault, kept in $build/findings; copy it into fuzz/corpus" \
            "so the suite replays it" >&2
        exit 1
    fi
done
