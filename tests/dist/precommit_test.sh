#!/bin/sh
# precommit_test.sh EOLFIX HOOKS: the hooks of the file HOOKS
# (.pre-commit-hooks.yaml) run by pre-commit, offline, with EOLFIX first on
# the PATH, in a scratch git repository with staged files: a CR LF text, an LF
# text, a CR LF script (executable) and a binary file with CR LF in it.
# With `pre-commit try-repo` and a .editorconfig (where EOLFIX has
# EditorConfig): eolfix-check fails, naming the CR LF files and changing
# nothing; eolfix fails as it fixes them (pre-commit's rule for a hook that
# changes files), keeping the script executable and the binary as it was; then
# both pass. Installed as the git hook with `args: [--to, lf]`: a commit of a
# CR LF file is stopped and the file fixed; added again, it is committed.
. "$(dirname "$0")/common.sh"
need git pre-commit
eolfix=$1
hooks=$2

mkdir "$scratch/bin"
ln -s "$eolfix" "$scratch/bin/eolfix"
PATH=$scratch/bin:$PATH
# pre-commit's cache in the scratch folder; git needs no configuration of the
# user's.
PRE_COMMIT_HOME=$scratch/cache
GIT_CONFIG_GLOBAL=/dev/null
GIT_CONFIG_NOSYSTEM=1
GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.invalid
GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.invalid
export PATH PRE_COMMIT_HOME GIT_CONFIG_GLOBAL GIT_CONFIG_NOSYSTEM GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL \
    GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL

# The hook repository: the file as it is in the source tree, committed.
git init -q "$scratch/hooks"
cp "$hooks" "$scratch/hooks/.pre-commit-hooks.yaml"
git -C "$scratch/hooks" add .pre-commit-hooks.yaml
git -C "$scratch/hooks" commit -qm hooks

# repository NAME: a scratch repository with the four files, all staged.
repository() {
    work=$scratch/$1
    git init -q "$work"
    printf 'one\r\ntwo\r\n' >"$work/crlf.txt"
    printf 'one\ntwo\n' >"$work/lf.txt"
    printf '#!/bin/sh\r\necho hi\r\n' >"$work/run.sh"
    chmod 755 "$work/run.sh"
    printf '\211PNG\r\n\032\n\000\000\000\rIHDR\r\n' >"$work/image.png"
    cp "$work/image.png" "$scratch/image.png"
    printf 'one\ntwo\n' >"$scratch/crlf.txt.lf"
    printf '#!/bin/sh\necho hi\n' >"$scratch/run.sh.lf"
}

# run WANT LOG COMMAND...: COMMAND, in the scratch repository, ends with
# status WANT; its output goes to LOG.
run() {
    want=$1
    log=$2
    shift 2
    status=0
    (cd "$work" && "$@") >"$log" 2>&1 || status=$?
    [ "$status" -eq "$want" ] || { cat "$log"; fail "$*: status $status, not $want"; }
}

# fixed: the two CR LF files are LF, the script still executable, the other
# two files as they were.
fixed() {
    cmp "$work/crlf.txt" "$scratch/crlf.txt.lf" || fail "$1: crlf.txt not converted"
    cmp "$work/run.sh" "$scratch/run.sh.lf" || fail "$1: run.sh not converted"
    [ -x "$work/run.sh" ] || fail "$1: run.sh is no longer executable"
    cmp "$work/image.png" "$scratch/image.png" || fail "$1: the binary file changed"
    cmp "$work/lf.txt" "$scratch/crlf.txt.lf" || fail "$1: lf.txt changed"
}

if "$eolfix" --version | grep -q 'with EditorConfig'; then
    repository try
    printf '[*]\nend_of_line = lf\n' >"$work/.editorconfig"
    git -C "$work" add -A
    git -C "$work" diff --cached --name-only >"$scratch/staged"
    run 1 "$scratch/check.log" pre-commit try-repo "$scratch/hooks" eolfix-check --color never
    for file in crlf.txt run.sh; do
        grep -qx "$file" "$scratch/check.log" || { cat "$scratch/check.log"; fail "eolfix-check did not name $file"; }
    done
    for file in lf.txt image.png; do
        ! grep -qx "$file" "$scratch/check.log" || { cat "$scratch/check.log"; fail "eolfix-check named $file"; }
    done
    git -C "$work" diff --quiet || fail "eolfix-check changed a file"
    run 1 "$scratch/fix.log" pre-commit try-repo "$scratch/hooks" eolfix --color never
    grep -q 'files were modified by this hook' "$scratch/fix.log" ||
        { cat "$scratch/fix.log"; fail "pre-commit saw no change from eolfix"; }
    fixed "the hook eolfix"
    git -C "$work" add -A
    run 0 "$scratch/check.log" pre-commit try-repo "$scratch/hooks" eolfix-check --color never
    run 0 "$scratch/fix.log" pre-commit try-repo "$scratch/hooks" eolfix --color never
    echo "pre-commit try-repo: eolfix-check failed on the CR LF files, eolfix fixed them, then both passed"
else
    echo "NOTE: $eolfix has no EditorConfig: the hooks are tried with args only"
fi

repository commit
rev=$(git -C "$scratch/hooks" rev-parse HEAD)
cat >"$work/.pre-commit-config.yaml" <<EOF
repos:
-   repo: $scratch/hooks
    rev: $rev
    hooks:
    -   id: eolfix
        args: [--to, lf]
EOF
git -C "$work" add -A
run 0 "$scratch/install.log" pre-commit install
run 1 "$scratch/commit.log" git commit -qm 'CR LF files'
git -C "$work" rev-parse -q --verify HEAD >/dev/null && fail "the commit of CR LF files went through"
fixed "the hook eolfix with --to lf"
git -C "$work" add -A
run 0 "$scratch/commit.log" git commit -qm 'LF files'
git -C "$work" show HEAD:crlf.txt | cmp - "$scratch/crlf.txt.lf" || fail "the commit holds other bytes"
echo "the git hook: a commit of CR LF files was stopped and the files fixed; added again, they were committed"
