# Shared by the cross-build tests: the distribution tests' rules (need,
# fail, expect_run, the samples) and two more checks of what is there.
. "$(dirname "$0")/../dist/common.sh"

# lacking REASON: the test is skipped (status 77) with REASON printed; under
# CI=true that is a failure instead.
lacking() {
    [ "${CI:-}" != true ] || fail "$1, and under CI=true nothing may skip"
    echo "SKIP: $1"
    exit 77
}

# need_file FILE PACKAGE: like need, for a file that PACKAGE installs.
need_file() {
    [ -e "$1" ] || lacking "$1 is missing (apt-get install $2)"
}
