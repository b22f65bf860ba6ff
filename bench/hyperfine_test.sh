#!/bin/sh
# Runs bench/hyperfine_test.py, which needs python3 and hyperfine: skipped
# (77) with the reason printed where one is missing, a failure under CI=true.
. "$(dirname "$0")/../tests/dist/common.sh"
need python3 hyperfine
python3 "$(dirname "$0")/hyperfine_test.py" "$scratch"
