# Shared by the cross-build tests: the distribution tests' rules (need,
# need_file, skip, fail, expect_run, the samples).
. "$(dirname "$0")/../dist/common.sh"
