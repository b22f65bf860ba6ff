#!/bin/sh
# EditorConfig: without --to each file takes its end_of_line from the
# .editorconfig files up the tree; --to wins; a file with neither is left
# alone. An eolfix built without the library stops, before it changes
# anything, where a .editorconfig applies and --to is not given.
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

[ "$1" != - ] || need_file /usr/include/editorconfig/editorconfig.h libeditorconfig-dev
echo "EditorConfig styles honoured; without the library, --to asked for"
