#!/bin/sh
# windows_eolfix_test.sh EXE WINEPREFIX: eolfix.exe under wine on one tree
# that holds each kind of file, in few wine starts (each costs a fraction of
# a second once the wine server runs): --check, --to lf at -j1 and -j4 (the
# same output), --to crlf, a read-only file, hard links, attributes, and
# .editorconfig files, with EditorConfig where this build has it.
. "$(dirname "$0")/common.sh"
need wine wineserver
exe=$1
[ -f "$exe" ] || fail "$exe was not built"
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
mkdir -p "$2"
WINEPREFIX=$(cd "$2" && pwd)
WINEDEBUG=-all
# wine gives the program its arguments in UTF-16 from the locale's UTF-8.
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG LC_ALL

wineserver -p30 </dev/null >/dev/null 2>&1 || fail "wineserver -p did not start"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

# run NAME ARGS...: eolfix.exe in $scratch, its output in NAME.out and
# NAME.err, its status in $status. wine at times ends a start with status 1
# before the program runs, printing nothing; eolfix always prints a summary,
# so a silent status 1 is such a start, and is tried again.
run() {
    name=$1
    shift
    for attempt in 1 2 3; do
        status=0
        (cd "$scratch" && wine "$exe" "$@") >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
        [ "$status" -eq 1 ] && [ ! -s "$scratch/$name.out" ] || return 0
        echo "wine start $attempt of $name ended with status 1 and no output; again"
    done
}

# expect FILE TEXT: FILE holds exactly the bytes printf makes of TEXT.
expect() {
    printf "$2" | cmp - "$1" >/dev/null || { od -c "$1"; fail "$1 is not as expected"; }
}

# A name with a Latin letter outside ASCII and two CJK ones, in UTF-8.
accented=$(printf 'caf\303\251 \344\275\240\345\245\275.txt')

# The tree, in the state before every run. Names: a non-ASCII one (the
# arguments and the walk in UTF-16), a read-only file, a file with two names,
# a file with the system attribute, a binary file with CR LF in it, UTF-16LE
# text, a file already LF, and a repository folder that is never walked.
make_tree() {
    tree=$scratch/$1
    mkdir -p "$tree/sub/deep" "$tree/.git"
    printf 'one\r\ntwo\r\n' >"$tree/dos.txt"
    printf 'a\nb\rc\r\n' >"$tree/mixed.txt"
    printf 'unix\n' >"$tree/unix.txt"
    printf 'x\r\n\0y\r\n' >"$tree/image.bin"
    printf '\377\376a\0\r\0\n\0b\0\n\0' >"$tree/utf16.txt"
    printf 'caf\303\251\r\n' >"$tree/sub/$accented"
    printf 'deep\r\n' >"$tree/sub/deep/d.txt"
    printf 'keep\r\n' >"$tree/read-only.txt"
    chmod a-w "$tree/read-only.txt"
    printf 'linked\r\n' >"$tree/linked.txt"
    ln "$tree/linked.txt" "$tree/sub/other-name.txt"
    printf 'sys\r\n' >"$tree/system.txt"
    printf 'git\r\n' >"$tree/.git/config"
}
make_tree j1
make_tree j4
# The system attribute, set and read back through wine's own attrib. The
# links get one name each in the -j runs, so that the order in which the
# workers meet the two names cannot change the output.
rm "$scratch/j1/sub/other-name.txt" "$scratch/j4/sub/other-name.txt"
(cd "$scratch" && wine cmd /c 'attrib +s j1\system.txt & attrib +s j4\system.txt') >/dev/null 2>&1
make_tree links
rm -r "$scratch/links/sub/deep" "$scratch/links/.git"

# --check: lists what would change, changes nothing, status 1.
cp -a "$scratch/j1" "$scratch/before"
run check --check --to lf j1
[ "$status" -eq 1 ] || { cat "$scratch/check.err"; fail "--check exited with $status"; }
diff -r "$scratch/before" "$scratch/j1" || fail "--check changed the tree"
cat >"$scratch/check.expected" <<EOF
j1/dos.txt
j1/linked.txt
j1/mixed.txt
j1/read-only.txt
j1/sub/$accented
j1/sub/deep/d.txt
j1/system.txt
j1/utf16.txt
8 to convert, 1 already LF, 1 binary skipped
EOF
diff "$scratch/check.expected" "$scratch/check.out" || fail "--check output"

# --to lf at -j1 and -j4: the same output (but for the tree's name), the
# read-only file reported and left alone (status 2), the rest converted.
run j1 --to lf -j1 j1
[ "$status" -eq 2 ] || { cat "$scratch/j1.err"; fail "--to lf -j1 exited with $status"; }
run j4 --to lf -j4 j4
[ "$status" -eq 2 ] || { cat "$scratch/j4.err"; fail "--to lf -j4 exited with $status"; }
sed 's#^j4/#j1/#; s#: j4/#: j1/#' "$scratch/j4.out" | diff "$scratch/j1.out" - || fail "-j4 printed otherwise than -j1"
sed 's#: j4/#: j1/#' "$scratch/j4.err" | diff "$scratch/j1.err" - || fail "-j4 reported otherwise than -j1"
diff -r "$scratch/j1" "$scratch/j4" || fail "-j4 converted otherwise than -j1"
grep -qx 'eolfix: j1/read-only.txt: cannot write: the file is read-only; left as it is' "$scratch/j1.err" ||
    { cat "$scratch/j1.err"; fail "no message for the read-only file"; }
tail -n 1 "$scratch/j1.out" | grep -qx '7 converted, 1 already LF, 1 binary skipped, 1 error' ||
    fail "summary of --to lf: $(tail -n 1 "$scratch/j1.out")"
t=$scratch/j1
expect "$t/dos.txt" 'one\ntwo\n'
expect "$t/mixed.txt" 'a\nb\nc\n'
expect "$t/image.bin" 'x\r\n\0y\r\n'
expect "$t/utf16.txt" '\377\376a\0\n\0b\0\n\0'
expect "$t/sub/$accented" 'caf\303\251\n'
expect "$t/sub/deep/d.txt" 'deep\n'
expect "$t/read-only.txt" 'keep\r\n'
expect "$t/system.txt" 'sys\n'
expect "$t/.git/config" 'git\r\n'
ls -a "$t" | grep -q 'eolfix-' && fail "a temporary file was left in $t"

# --to crlf on the converted tree, then --check finds it in style (status 0);
# one wine start for both. The system attribute survived the replacements.
# wine sees the Unix root as drive Z:.
exe_in_wine=Z:$(printf '%s' "$exe" | sed 's#/#\\#g')
cat >"$scratch/eolfix_crlf.bat" <<EOF
@"$exe_in_wine" --to crlf -j4 j1 >crlf.out 2>crlf.err
@echo %ERRORLEVEL% >crlf.status
@"$exe_in_wine" --check --to crlf j1 >recheck.out 2>recheck.err
@echo %ERRORLEVEL% >recheck.status
@attrib j1\\system.txt >attrib.out
EOF
sed -i 's/$/\r/' "$scratch/eolfix_crlf.bat"
(cd "$scratch" && wine cmd /c eolfix_crlf.bat) >"$scratch/cmd.log" 2>&1 || true
[ "$(tr -d ' \r' <"$scratch/crlf.status")" = 0 ] || { cat "$scratch/crlf.err" "$scratch/cmd.log"; fail "--to crlf exited with $(cat "$scratch/crlf.status")"; }
[ "$(tr -d ' \r' <"$scratch/recheck.status")" = 0 ] || { cat "$scratch/recheck.out"; fail "--check after --to crlf exited with $(cat "$scratch/recheck.status")"; }
expect "$t/dos.txt" 'one\r\ntwo\r\n'
expect "$t/utf16.txt" '\377\376a\0\r\0\n\0b\0\r\0\n\0'
expect "$t/sub/$accented" 'caf\303\251\r\n'
expect "$t/image.bin" 'x\r\n\0y\r\n'
grep -q '^A *S  ' "$scratch/attrib.out" || { cat "$scratch/attrib.out"; fail "the system attribute was lost"; }

# Hard links: both names named in one run (one converts, the other is then
# in style), and both show the new text, still one file.
run links --to lf links/linked.txt links/sub/other-name.txt
[ "$status" -eq 0 ] || { cat "$scratch/links.err"; fail "the linked file exited with $status"; }
expect "$scratch/links/linked.txt" 'linked\n'
expect "$scratch/links/sub/other-name.txt" 'linked\n'
[ "$(stat -c %i "$scratch/links/linked.txt")" = "$(stat -c %i "$scratch/links/sub/other-name.txt")" ] ||
    fail "the two names of the linked file are two files now"
[ "$(stat -c %h "$scratch/links/linked.txt")" -eq 2 ] || fail "the linked file lost a link"

# EditorConfig, where this build has it (packaging/mingw-editorconfig.sh):
# a .editorconfig gives the style, in a folder with an ASCII name and in one
# with a non-ASCII name (the library opens it by a narrow name, read as UTF-8
# only by grace of the program's manifest). Without it: the .editorconfig is
# named, with what to do, and nothing is changed.
mkdir "$scratch/styled" "$scratch/$accented"
for folder in styled "$accented"; do
    printf 'root = true\n[*.txt]\nend_of_line = lf\n' >"$scratch/$folder/.editorconfig"
    printf 'a\r\n' >"$scratch/$folder/a.txt"
done
run version --version
if grep -q 'with EditorConfig' "$scratch/version.out"; then
    run styled styled "$accented"
    [ "$status" -eq 0 ] || { cat "$scratch/styled.err"; fail "the .editorconfig runs exited with $status"; }
    expect "$scratch/styled/a.txt" 'a\n'
    expect "$scratch/$accented/a.txt" 'a\n'
else
    echo "NOTE: $exe has no EditorConfig (packaging/mingw-editorconfig.sh builds it)"
    run styled styled
    [ "$status" -eq 2 ] || fail "a .editorconfig without --to exited with $status"
    grep -q 'eolfix: .*styled/.editorconfig: this eolfix was built without EditorConfig support; give the style with --to' \
        "$scratch/styled.err" || { cat "$scratch/styled.err"; fail "no word of the .editorconfig"; }
    expect "$scratch/styled/a.txt" 'a\r\n'
fi
# Names that differ only in letter case (made on another system), which a
# Windows folder takes for one: both reported, both kept. A link to a file
# of the parent folder: not followed, not replaced, its file kept (run a
# few times, as which of the link and its file comes first varies). A bare
# name with --no-sync: converted, its temporary closed before the rename.
mkdir -p "$scratch/odd/a"
printf 'X\r\n' >"$scratch/odd/X.txt"
printf 'x\r\n' >"$scratch/odd/x.txt"
printf 'b\r\n' >"$scratch/odd/b.txt"
ln -s ../b.txt "$scratch/odd/a/link.txt"
for round in 1 2 3; do
    printf 'b\r\n' >"$scratch/odd/b.txt"
    run odd --to lf -j4 odd
    [ "$status" -eq 2 ] || { cat "$scratch/odd.err"; fail "case twins exited with $status"; }
    [ -e "$scratch/odd/b.txt" ] || fail "a link's file was removed"
done
[ "$(grep -c 'differs only in letter case' "$scratch/odd.err")" -eq 2 ] ||
    { cat "$scratch/odd.err"; fail "the case twins were not both reported"; }
expect "$scratch/odd/X.txt" 'X\r\n'
expect "$scratch/odd/x.txt" 'x\r\n'
expect "$scratch/odd/b.txt" 'b\n'
[ -L "$scratch/odd/a/link.txt" ] || fail "a link became a file"
# wine shows a Unix link as the file it leads to: known by the other name
# the opened file has, and refused.
grep -q 'odd/a/link.txt: cannot open' "$scratch/odd.err" || { cat "$scratch/odd.err"; fail "the link was not refused"; }
printf 'bare\r\n' >"$scratch/bare.txt"
run bare --to lf --no-sync bare.txt
[ "$status" -eq 0 ] || { cat "$scratch/bare.err"; fail "a bare name with --no-sync exited with $status"; }
expect "$scratch/bare.txt" 'bare\n'
[ -z "$(find "$scratch" -name '.*.eolfix-*')" ] || fail "a temporary file was left"

echo "eolfix.exe passed under $(wine --version)"
