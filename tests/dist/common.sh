# Shared by the distribution tests: strict shell, a temporary folder removed
# on exit, and the rule for missing tools.
set -eu

# need TOOL...: where a tool is missing, the test is skipped (status 77) with
# the reason printed; under CI=true that is a failure instead.
need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            if [ "${CI:-}" = true ]; then
                echo "FAIL: $tool is not installed, and under CI=true nothing may skip"
                exit 1
            fi
            echo "SKIP: $tool is not installed"
            exit 77
        fi
    done
}

fail() {
    echo "FAIL: $*"
    exit 1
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
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

# The sample every packaged program is run on: mixed terminators, and the
# same with a SUB in the middle.
printf 'one\r\ntwo\rthree\n' >"$scratch/sample"
printf 'one\ntwo\nthree\n' >"$scratch/sample.unix"
printf 'one\r\ntwo\032three\n' >"$scratch/sample-sub"
printf 'one\rtwo' >"$scratch/sample-sub.mac"
