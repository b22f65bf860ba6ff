# Shared by the cross-build tests: the distribution tests' rules (need, skip,
# fail, expect_run, the samples) and one more check of what is there.
. "$(dirname "$0")/../dist/common.sh"

# need_file FILE PACKAGE: like need, for a file that PACKAGE installs.
need_file() {
    [ -e "$1" ] || skip "$1 is missing (apt-get install $2, or sudo tests/install-tools)"
}
