#!/bin/sh
# run.sh COMMAND...: runs COMMAND, a test that is a program and not a script
# sourcing common.sh, under common.sh's rules for tests that need another
# test's output: skipped where that test did not pass; as a setup test, its
# mark left when COMMAND passes. COMMAND's status is the test's.
. "$(dirname "$0")/common.sh"
"$@"
