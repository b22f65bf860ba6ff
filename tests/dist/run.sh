#!/bin/sh
# run.sh COMMAND...: runs COMMAND, a test that is a program and not a script
# sourcing common.sh, under common.sh's rules: skipped where a test it needs
# did not pass; as a setup test, its mark left when COMMAND passes. COMMAND's
# status is the test's, and its own skip (status 77) is one under the rules
# too: noted for the tests that need it, a failure under CI=true.
. "$(dirname "$0")/common.sh"
status=0
"$@" || status=$?
[ "$status" -ne 77 ] || skip "$1 skipped (its output above says why)"
exit "$status"
