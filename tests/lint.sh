#!/bin/sh
# Formatting and static analysis of the project's C++ sources: clang-format
# must change nothing, and clang-tidy (configured in .clang-tidy) must find
# nothing in the files this build compiles.
#
# Usage: lint.sh <source folder> <build folder with compile_commands.json> [cmake]
# Exit status: 0 clean, 1 findings, 77 skipped because a tool is missing (a
# failure instead when CI=true).
set -eu
root=$1
build=$2
cmake=${3:-cmake}

missing() {
    if [ "${CI:-}" = true ]; then
        echo "lint: $1; .ci/run must install it" >&2
        exit 1
    fi
    echo "lint: skipped: $1; tests/install-tools installs every test tool"
    exit 77
}

command -v clang-format >/dev/null 2>&1 || missing "clang-format not found (apt-get install clang-format)"
command -v clang-tidy >/dev/null 2>&1 || missing "clang-tidy not found (apt-get install clang-tidy)"

cd "$root"
sources=$(find src tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
# shellcheck disable=SC2086 # one word per file
clang-format --dry-run --Werror $sources
# The Python module's C source: formatting only, as .clang-tidy's checks are
# set for the C++ sources.
clang-format --dry-run --Werror python/eolconv/_eolconv.c

# The Windows I/O layer needs the Windows headers; the cross build compiles it
# with warnings as errors instead.
compiled=$(for file in $sources; do
    case $file in
        *.cpp) grep -q "\"file\": \"$root/$file\"" "$build/compile_commands.json" && echo "$file" ;;
    esac
done)
# clang-tidy analyses a file once for each of its compile commands: those
# that differ only in the code they make are left out of its database.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" -DBUILD="$build" -DOUT="$work" -P "$root/tests/lint_database.cmake"
# One file per clang-tidy, on every core, the largest (the slowest: the test
# suites) first, so that the run does not end on one core with a few long
# files; its count of header warnings it suppressed is noise.
status=0
# shellcheck disable=SC2086 # one word per file
ls -S $compiled | xargs -P "$(nproc)" -n 1 clang-tidy -p "$work" --quiet >"$work/log" 2>&1 ||
    status=$?
grep -v 'warnings generated\.$' "$work/log" || true
exit "$status"
