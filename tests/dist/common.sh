# Shared by the distribution and cross-build tests (and by any test script
# that needs a tool or another test's output; see tests/CMakeLists.txt):
# strict shell, a temporary folder removed on exit, the rule for missing
# tools and the rule for tests that read what another test made.
set -eu

# skip REASON: the test is skipped (status 77) with REASON printed; under
# CI=true, which must test everything, that is a failure instead. A setup
# test that skips leaves REASON for the tests that need it.
skip() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $1, and under CI=true nothing may skip"
        exit 1
    fi
    echo "SKIP: $1"
    [ -z "$setup_mark" ] || echo "$1" >"$setup_mark.skipped"
    exit 77
}

# need TOOL...: where a tool is missing, the test is skipped (or fails under
# CI=true).
need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            skip "$tool is not installed (tests/install-tools installs every test tool)"
    done
}

# need_file FILE PACKAGE: like need, for a file that the Debian package
# PACKAGE installs. For anything else a test needs (a Python module, say),
# it checks and calls skip with the reason.
need_file() {
    [ -e "$1" ] || skip "$1 is missing (apt-get install $2, or tests/install-tools)"
}

fail() {
    echo "FAIL: $*"
    exit 1
}

# A test declared with eolconv_test_needs(SETUP TEST...) in CMake: CTest runs
# SETUP first and leaves TEST out where SETUP failed, but runs it where SETUP
# was skipped or left out of the run. So SETUP leaves a mark when it passes,
# and TEST is skipped (a failure under CI=true) where it finds none. The
# variables are the test's alone, not its child processes'.
setup_mark=
if [ -n "${EOLCONV_SETUP:-}" ]; then
    mkdir -p "$EOLCONV_SETUP_DIR"
    setup_mark=$EOLCONV_SETUP_DIR/$EOLCONV_SETUP
    rm -f "$setup_mark.passed" "$setup_mark.skipped"
fi
for setup in ${EOLCONV_NEEDS:-}; do
    mark=$EOLCONV_SETUP_DIR/$setup
    [ -e "$mark.passed" ] && continue
    [ ! -e "$mark.skipped" ] || skip "needs $setup, which was skipped: $(cat "$mark.skipped")"
    skip "needs $setup, which did not run (it is left out of this run, or was stopped)"
done
unset EOLCONV_SETUP EOLCONV_SETUP_DIR EOLCONV_NEEDS

# On exit: the temporary folder goes; a setup test that passed leaves its mark.
finish() {
    status=$?
    rm -rf "$scratch"
    [ "$status" -ne 0 ] || [ -z "$setup_mark" ] || : >"$setup_mark.passed"
    exit "$status"
}

# expect_run WANT_STATUS EXPECTED_FILE COMMAND...: runs COMMAND with standard
# output to a file and checks the status and the bytes.
expect_run() {
    want_status=$1
    expected=$2
    shift 2
    status=0
    "$@" >"$scratch/out" || status=$?
    [ "$status" -eq "$want_status" ] || fail "$* exited with $status, not $want_status"
    cmp "$scratch/out" "$expected" || fail "$* wrote other bytes than $expected"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/eolconv-dist.XXXXXX")
trap finish EXIT
trap 'exit 1' HUP INT TERM

# The sample every packaged program is run on: mixed terminators, and the
# same with a SUB in the middle.
printf 'one\r\ntwo\rthree\n' >"$scratch/sample"
printf 'one\ntwo\nthree\n' >"$scratch/sample.unix"
printf 'one\r\ntwo\032three\n' >"$scratch/sample-sub"
printf 'one\rtwo' >"$scratch/sample-sub.mac"
