#!/bin/sh
# Runs bench/load_rule_test.py, which needs only python3: skipped (77) with
# the reason printed where it is missing, a failure under CI=true.
. "$(dirname "$0")/../tests/dist/common.sh"
need python3
python3 "$(dirname "$0")/load_rule_test.py" "$scratch"
