# Shared by the eolfix test scripts: common.sh's rules (strict shell, a
# scratch folder, skips), the program under test as $eolfix, and checks.
# shellcheck source=../dist/common.sh
. "$(dirname "$0")/../dist/common.sh"
eolfix=$1
shift

# fix WANT_STATUS ARGS...: runs eolfix; its standard output and error are
# left in $scratch/stdout and $scratch/stderr.
fix() {
    want=$1
    shift
    status=0
    "$eolfix" "$@" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
    if [ "$status" -ne "$want" ]; then
        cat "$scratch/stdout" "$scratch/stderr"
        fail "eolfix $* exited with $status, not $want"
    fi
}

# holds FILE FORMAT: FILE holds exactly the bytes printf FORMAT gives.
holds() {
    # shellcheck disable=SC2059 # the format is the expected bytes
    printf "$2" >"$scratch/want"
    cmp -s "$1" "$scratch/want" || fail "$1 holds $(od -An -c "$1" | head -n 4), not $(od -An -c "$scratch/want" | head -n 4)"
}

# same_text FILE EXPECTED_TEXT: FILE (stdout, stderr) is EXPECTED_TEXT.
same_text() {
    printf '%s\n' "$2" >"$scratch/want"
    diff "$scratch/want" "$1" || fail "$1 differs from what was expected (above)"
}

# no_temporaries FOLDER: no temporary file of eolfix is left in FOLDER.
no_temporaries() {
    left=$(find "$1" -name '.*.eolfix-*')
    [ -z "$left" ] || fail "temporary files left: $left"
}
