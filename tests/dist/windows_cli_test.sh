#!/bin/sh
# windows_cli_test.sh EXE CLI_TESTS WINEPREFIX README: the CLI test table,
# run against eolconv.exe under wine, then the write errors as Windows has
# them, then the README's recipe for the command prompt.
. "$(dirname "$0")/common.sh"
need wine wineserver
exe=$1
cli_tests=$2
[ -f "$exe" ] || fail "$exe was not built"
# wine wants an absolute prefix that exists.
mkdir -p "$3"
WINEPREFIX=$(cd "$3" && pwd)
WINEDEBUG=-all
# wine turns the arguments into UTF-16 from the locale's character set: the
# UTF-8 look-alikes of option words in the table must arrive as typed.
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG LC_ALL
# wine at times fails to start a program (see wine_start.sh): every start
# goes through that script, which tries again and notes it here.
WINE_RESTARTS=$scratch/restarts
export WINE_RESTARTS
: >"$WINE_RESTARTS"
wine_start=$(cd "$(dirname "$0")" && pwd)/wine_start.sh
start() { sh "$wine_start" "$@"; }

# One wine server for the whole suite: each run then takes a fraction of a
# second instead of seconds. Killed, with everything wine started, on exit;
# should this script be killed first, it still ends 30 s after the last run.
wineserver -p30 </dev/null >/dev/null 2>&1 || fail "wineserver -p did not start"
trap 'cat "$WINE_RESTARTS"; wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
# The first start creates the prefix (slow, once) and starts wine's own
# services, which must not inherit the pipes of a test case: start them here.
status=0
start "$exe" </dev/null >"$scratch/first" 2>"$scratch/first.err" || status=$?
[ "$status" -eq 255 ] || { cat "$scratch/first.err"; fail "first run exited with $status"; }

# Every case but six: the read errors, whose reasons differ on Windows (wine
# gives EINVAL for a closed standard input and for a directory), writes
# ended by SIGPIPE or SIGXFSZ, signals Windows does not have (a reader going
# away is checked below instead), the same-file table, whose message ends in
# CR LF here (checked below), a socket or a terminal as both standard input
# and output, with which the run under wine does not end, and two files with
# one inode number on two tmpfs mounts, to which wine gives one volume serial
# and one file index: the Windows build refuses them as one file there. And
# a failing close of standard output, made by a filter on Linux's system
# call, which under wine meets wine's own descriptors, not the program's.
skipped=CliTest.IoErrorsAreReportedWithStatus74:CliFaultTest.RefusedWriteEndsTheRun
skipped=$skipped:CliTest.ErrorAtCloseOfStandardOutputEndsWith74
skipped=$skipped:CliTest.InputFileIsOutputFile:CliTest.SocketOrTerminalAsInputAndOutputConverts
skipped=$skipped:CliTest.SameInodeNumberOnAnotherFileSystemConverts
EOLCONV_TEST_COMMAND="sh;$wine_start;$exe" "$cli_tests" \
    --gtest_filter="CliTest.*:CliFaultTest.*-$skipped" ||
    fail "the CLI tests failed under wine"

# Write errors end the run with 74 and one line, which Windows' text-mode
# standard error ends with CR LF. No SIGPIPE there: a reader that has gone is
# a write error too.
printf 'eolconv: write error: No space left on device\r\n' >"$scratch/full.expected"
status=0
start "$exe" <"$scratch/sample" >/dev/full 2>"$scratch/full.err" || status=$?
[ "$status" -eq 74 ] || fail "output to /dev/full exited with $status"
cmp "$scratch/full.err" "$scratch/full.expected" || fail "message for a full disk"

dd if=/dev/zero bs=65536 count=64 2>/dev/null | tr '\0' 'a' >"$scratch/large"
printf 'eolconv: write error: Broken pipe\r\n' >"$scratch/pipe.expected"
{
    status=0
    start "$exe" <"$scratch/large" 2>"$scratch/pipe.err" || status=$?
    echo "$status" >"$scratch/pipe.status"
} | head -c 1 >/dev/null
[ "$(cat "$scratch/pipe.status")" -eq 74 ] ||
    fail "a reader that went away gave status $(cat "$scratch/pipe.status")"
cmp "$scratch/pipe.err" "$scratch/pipe.expected" || fail "message for a broken pipe"

# Input and output the same file: the volume and file index tell, whatever
# the redirection. Nothing is written and the run ends with 64; with the
# input already at its end there is nothing to read back.
printf 'A\r\nB\nC\r' >"$scratch/same"
cp "$scratch/same" "$scratch/same.expected"
printf 'eolconv: input file is output file\r\n' >"$scratch/same.err.expected"
# ulimit -f bounds a run that did read back its own output.
same() {
    status=0
    case $1 in
    append) (ulimit -f 64; start "$exe" <"$scratch/same" >>"$scratch/same") 2>"$scratch/same.err" || status=$? ;;
    rw) (ulimit -f 64; start "$exe" <"$scratch/same" 1<>"$scratch/same") 2>"$scratch/same.err" || status=$? ;;
    esac
    [ "$status" -eq 64 ] || fail "same file ($1) exited with $status"
    cmp "$scratch/same.err" "$scratch/same.err.expected" || fail "message for the same file ($1)"
    cmp "$scratch/same" "$scratch/same.expected" || fail "the same file ($1) changed"
}
same append
same rw
status=0
(exec 3<"$scratch/same"; cat <&3 >/dev/null; start "$exe" <&3 >>"$scratch/same") || status=$?
[ "$status" -eq 255 ] || fail "same file, input at its end, exited with $status"
cmp "$scratch/same" "$scratch/same.expected" || fail "the same file changed at its end"

# The README's recipe for the command prompt, in wine's cmd: the file is
# replaced after -1, left alone after 26.
readme=$4
sh "$(dirname "$0")/recipe.sh" "$readme" cmd | sed 's/$/\r/' >"$scratch/recipe.bat"
[ -s "$scratch/recipe.bat" ] || fail "no recipe \"cmd\" in $readme"
cp "$exe" "$scratch/eolconv.exe"
printf 'one\r\ntwo\r\n' >"$scratch/notes.txt"
(cd "$scratch" && wine cmd /c recipe.bat) >"$scratch/recipe.log" 2>&1 || true
printf 'one\ntwo\n' | cmp - "$scratch/notes.txt" || { cat "$scratch/recipe.log"; fail "the cmd recipe did not convert"; }
printf 'one\r\n\032two\r\n' >"$scratch/notes.txt"
(cd "$scratch" && wine cmd /c recipe.bat) >"$scratch/recipe.log" 2>&1 || true
printf 'one\r\n\032two\r\n' | cmp - "$scratch/notes.txt" || fail "the cmd recipe replaced a file cut at a SUB"
[ ! -e "$scratch/notes.tmp" ] || fail "the cmd recipe left notes.tmp"
grep -q 'conversion failed' "$scratch/recipe.log" || fail "the cmd recipe did not report the SUB"
echo "eolconv.exe passed under $(wine --version)"
