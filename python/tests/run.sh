#!/bin/sh
# Runs a Python test with the module built here on the import path.
#
# Usage: run.sh PYTHON MODULE_FOLDER NEEDS ARGUMENTS...
#        run.sh --missing REASON MODULE_FOLDER NEEDS ARGUMENTS...
# NEEDS: the Python modules the test needs, separated by commas (pytest,
# dask, ...). Where one of them, or the interpreter or the module (--missing)
# is missing, the test is skipped (status 77) with the reason printed; under
# CI=true that is a failure instead.
set -eu

skip() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $1, and under CI=true nothing may skip"
        exit 1
    fi
    echo "SKIP: $1"
    exit 77
}

[ "$1" = --missing ] && skip "$2"
python=$1
module_folder=$2
needs=$3
shift 3
command -v "$python" >/dev/null 2>&1 || skip "$python not found"
for module in $(echo "$needs" | tr , ' '); do
    env -u LD_PRELOAD "$python" -c "import $module" >/dev/null 2>&1 ||
        skip "the Python module $module is not installed for $python"
done
# Nothing written into the source tree: no __pycache__ beside the tests.
PYTHONDONTWRITEBYTECODE=1
export PYTHONDONTWRITEBYTECODE
if [ -n "$module_folder" ]; then
    PYTHONPATH=$module_folder${PYTHONPATH:+:$PYTHONPATH}
    export PYTHONPATH
fi
exec "$python" "$@"
