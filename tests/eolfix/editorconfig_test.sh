#!/bin/sh
# EditorConfig: without --to each file takes its end_of_line from the
# .editorconfig files up the tree; --to wins; a file with neither is left
# alone. A .editorconfig that is not a readable regular file is an error for
# the files below it, at once (never a hang on a FIFO), and never skipped.
# An eolfix built without the library stops, before it changes anything,
# where a .editorconfig applies and --to is not given, and converts no file
# that has no style.
# Usage: editorconfig_test.sh EOLFIX_WITH EOLFIX_WITHOUT, or
#        editorconfig_test.sh EOLFIX_WITHOUT - where the library is missing.
. "$(dirname "$0")/lib.sh"
without=$1
LSAN_OPTIONS=suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp
export LSAN_OPTIONS
cd "$scratch"

make_tree() {
    rm -rf tree
    mkdir -p tree/docs tree/win
    printf 'root = true\n[*.txt]\nend_of_line = lf\n[*.bat]\nend_of_line = crlf\n' >tree/.editorconfig
    printf '[*.txt]\nend_of_line = cr\n' >tree/docs/.editorconfig
    printf 'a\r\nb\r\n' >tree/a.txt
    printf 'a\nb\n' >tree/win/run.bat
    printf 'a\r\nb\n' >tree/docs/notes.txt
    printf 'a\r\n' >tree/other.c
}

if [ "$without" != - ]; then
    make_tree
    "$eolfix" --version | grep -q 'with EditorConfig' || fail "--version does not say EditorConfig"
    fix 1 --check tree
    same_text stdout "tree/a.txt
tree/docs/notes.txt
tree/win/run.bat
3 to convert, 0 already in style, 3 with no style"
    fix 0 tree
    holds tree/a.txt 'a\nb\n'
    holds tree/win/run.bat 'a\r\nb\r\n'
    holds tree/docs/notes.txt 'a\rb\r'
    holds tree/other.c 'a\r\n'
    fix 0 --to crlf tree/docs/notes.txt
    holds tree/docs/notes.txt 'a\r\nb\r\n'
    printf '[*\n' >tree/docs/.editorconfig
    fix 2 --check tree/docs/notes.txt
    grep -q '^eolfix: tree/docs/notes.txt: cannot parse' stderr || fail "a broken .editorconfig: $(cat stderr)"

    # A .editorconfig that cannot be read, below one that says lf: each file
    # below it is an error, left as it was, never given the parent's style;
    # the others are converted. KIND|MAKE (in tree/docs)|REASON
    while IFS='|' read -r kind make reason; do
        [ -n "$kind" ] || continue
        make_tree
        printf 'a\r\n' >tree/docs/more.txt
        rm tree/docs/.editorconfig
        (cd tree/docs && eval "$make")
        status=0
        timeout 60 "$eolfix" tree/a.txt tree/docs/more.txt tree/docs/notes.txt >stdout 2>stderr ||
            status=$?
        [ "$status" -eq 2 ] || fail "a .editorconfig that is $kind: status $status"
        same_text stderr "eolfix: tree/docs/more.txt: $PWD/tree/docs/.editorconfig $reason
eolfix: tree/docs/notes.txt: $PWD/tree/docs/.editorconfig $reason"
        holds tree/docs/notes.txt 'a\r\nb\n'
        holds tree/a.txt 'a\nb\n'
    done <<'CASES'
a FIFO|mkfifo .editorconfig|is a FIFO, not a regular file
a link to /dev/zero|ln -s /dev/zero .editorconfig|is a symbolic link, not a regular file
a link to a file|printf '[*]\nend_of_line = lf\n' >real && ln -s real .editorconfig|is a symbolic link, not a regular file
a folder|mkdir .editorconfig|is a folder, not a regular file
too large|truncate -s 1048577 .editorconfig|is larger than 1 MiB
CASES
    # One the user may not read (run as nobody where the test runs as root).
    make_tree
    chmod 000 tree/docs/.editorconfig
    chmod 755 "$scratch"
    as_user=
    [ "$(id -u)" -ne 0 ] || as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
    status=0
    $as_user "$eolfix" --check tree/docs/notes.txt >stdout 2>stderr || status=$?
    [ "$status" -eq 2 ] || fail "an unreadable .editorconfig: status $status, $(cat stdout stderr)"
    same_text stderr "eolfix: tree/docs/notes.txt: cannot open $PWD/tree/docs/.editorconfig: Permission denied"
else
    without=$eolfix
fi

# Without the library: --to is needed where a .editorconfig applies.
make_tree
cp -a tree before
status=0
"$without" tree >stdout 2>stderr || status=$?
[ "$status" -eq 2 ] || fail "without EditorConfig and --to: status $status"
grep -q "^eolfix: .*/tree/.editorconfig: this eolfix was built without EditorConfig" stderr ||
    fail "without EditorConfig: $(cat stderr)"
diff -r before tree || fail "an eolfix without EditorConfig changed files"
"$without" --version | grep -q 'without EditorConfig' || fail "--version does not say so"
"$without" --to lf tree >stdout || fail "with --to it must work"
holds tree/docs/notes.txt 'a\nb\n'
# Where no .editorconfig applies, no file has a style: none is converted.
rm -rf tree && mkdir tree && printf 'a\r\n' >tree/a.txt
"$without" tree >stdout || fail "without EditorConfig, on a tree without .editorconfig"
same_text stdout "0 converted, 0 already in style, 1 with no style"
holds tree/a.txt 'a\r\n'

[ "$1" != - ] || need_file /usr/include/editorconfig/editorconfig.h libeditorconfig-dev
echo "EditorConfig styles honoured; without the library, --to asked for"
