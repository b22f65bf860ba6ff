#!/bin/sh
# What eolfix prints, for scripts and terminals: names that would forge a
# line or reach the terminal are quoted, -0 lists and --json stay parseable
# on any name, a failed standard output fails the run, contradictory options
# are refused before anything is touched, and the progress line on a
# terminal.
. "$(dirname "$0")/lib.sh"
need /usr/bin/python3 strace
cd "$scratch"

# Odd names, each with a CR LF line: a newline, an escape sequence (clear
# screen), a CR, a C1 control (U+009B, CSI) and a byte that is not UTF-8.
mkdir odd
printf 'x\r\n' >"odd/a
b"
printf 'x\r\n' >"$(printf 'odd/e\033[2Jz')"
printf 'x\r\n' >"$(printf 'odd/r\rz')"
printf 'x\r\n' >"$(printf 'odd/c1\302\233z')"
printf 'x\r\n' >"$(printf 'odd/latin\351')"
printf 'x\n' >odd/plain
cp -a odd odd.before

# Plain lists and --check: every byte of each line is printable, one line
# per file, in the quoting documented in the man page.
want_list="\$'odd/a\\nb'
\$'odd/c1\\xc2\\x9bz'
\$'odd/e\\e[2Jz'
\$'odd/latin\\xe9'
\$'odd/r\\rz'"
fix 1 --check --to lf odd
same_text stdout "$want_list
5 to convert, 1 already LF"
LC_ALL=C grep -q '[[:cntrl:]]' stdout && fail "a control byte reached the output: $(od -c stdout)"
# A shell reads each quoted name back to the file's own name.
if command -v bash >/dev/null; then
    head -n 5 stdout | while IFS= read -r line; do
        bash -c 'eval "set -- $1" && [ -f "$1" ]' _ "$line" || fail "bash does not read $line back"
    done
fi
# Errors and notes quote the name too.
fix 2 --check --to lf "$(printf 'gone\033]0;title\007')"
same_text stderr "eolfix: \$'gone\\e]0;title\\a': cannot read: No such file or directory"

# -0: the names as they are, each ended by NUL, for xargs -0; the summary
# goes to standard error. The list names exactly the files.
fix 1 --check --to lf -0 odd
find odd -type f ! -name plain -print0 | sort -z >want.nul
sort -z stdout | cmp -s - want.nul || fail "--check -0 lists $(od -c stdout)"
same_text stderr "5 to convert, 1 already LF"
fix 0 --to lf --null odd
sort -z stdout | cmp -s - want.nul || fail "-0 lists $(od -c stdout)"
cat odd/* >all
holds all 'x\nx\nx\nx\nx\nx\n'
rm -rf odd && cp -a odd.before odd

# --json: every line valid JSON in valid UTF-8; a name that is not UTF-8
# comes back whole from path_bytes, and every other from path. With --check
# it holds the check's records, and status 1.
check_json() {
    /usr/bin/python3 - "$@" <<'EOF' || fail "--json output: $(cat stdout)"
import json, os, sys
names, records, summary = set(), [], None
for raw in open("stdout", "rb").read().split(b"\n")[:-1]:
    record = json.loads(raw.decode("utf-8", errors="strict"))
    if "summary" in record:
        summary = record["summary"]
        continue
    name = bytes.fromhex(record["path_bytes"]) if "path_bytes" in record else record["path"].encode()
    assert "path_bytes" not in record or "\ufffd" in record["path"], record
    names.add(name)
    records.append(record)
want = {os.path.join(b"odd", n) for n in os.listdir(b"odd")}
mode, count = sys.argv[1], int(sys.argv[2])
if mode == "stats":
    assert names == want, (names, want)
    assert summary == {"files": count, "binary": 0, "skipped": 0, "errors": 0, "not_reported": 0}, summary
else:
    assert names == want - {b"odd/plain"}, names
    assert all(r["check"] == "would_convert" and r["to"] == "lf" for r in records), records
    assert summary["to_convert"] == count and summary["in_style"] == 1, summary
EOF
}
fix 0 --json odd
check_json stats 6
fix 1 --check --json --to lf odd
check_json check 5
fix 1 --json --check --to lf odd
check_json check 5
diff -r odd.before odd || fail "a report changed a file"

# A standard output that fails (a full disk): status 2, one line, nothing
# counted as reported; the files a conversion did are still converted.
for args in "--stats odd" "--json odd" "--check --to lf odd" "--check --json --to lf odd" \
    "--to lf odd"; do
    status=0
    # shellcheck disable=SC2086 # one word per argument
    "$eolfix" $args >/dev/full 2>stderr || status=$?
    [ "$status" -eq 2 ] || fail "eolfix $args >/dev/full: status $status"
    same_text stderr "eolfix: cannot write the output: No space left on device"
done
holds odd/plain 'x\n'
# With -0 the summary is on standard error: it says what was not reported.
printf 'x\r\n' >odd/plain
status=0
"$eolfix" --to lf -0 odd/plain >/dev/full 2>stderr || status=$?
[ "$status" -eq 2 ] || fail "-0 >/dev/full: status $status"
same_text stderr "eolfix: cannot write the output: No space left on device
0 converted, 0 already LF, 1 not reported (the output failed)"
rm -rf odd && cp -a odd.before odd

# The command line: each refused with status 2 and one line, before any file
# is touched. CASE|ARGS|MESSAGE
while IFS='|' read -r args message; do
    [ -n "$args" ] || continue
    # shellcheck disable=SC2086 # one word per argument
    fix 2 $args
    same_text stderr "eolfix: $message
Try 'eolfix --help'."
done <<'CASES'
--check --stats --to lf odd|--check and --stats are two different reports: give one
--stats --to lf odd|--stats only counts: --to has no meaning there (--check --to tells what it would change)
--json --to lf odd|--json only counts: --to has no meaning there (--check --to tells what it would change)
-q --stats odd|--stats is a report: --quiet would leave it nothing to say
--check --json -q --to lf odd|--json is a report: --quiet would leave it nothing to say
--stats -0 odd|--stats prints lines of counts, not a list: --null has no meaning there
--check --json -0 --to lf odd|--json and --null are two different formats: give one
--to lf --include|option '--include' requires a value
--to lf --exclude|option '--exclude' requires a value
--to lf --files0-from|option '--files0-from' requires a value
--to lf -j|option '-j' requires a value
--to|option '--to' requires a value
CASES
diff -r odd.before odd || fail "a refused command line changed a file"

# --files0-from: a list that cannot be opened is an error; a read of it that
# is interrupted (EINTR, injected) is taken again, not looped on nor read as
# the end.
fix 2 --check --to lf --files0-from=no-such-list
same_text stderr "eolfix: no-such-list: cannot read the list of files: No such file or directory"
printf 'odd/plain\000' >list
status=0
ASAN_OPTIONS=detect_leaks=0 timeout 60 strace -qq -o /dev/null -e inject=read:error=EINTR:when=1 -e signal=none -P "$PWD/list" \
    "$eolfix" --check --to lf --files0-from=list >stdout 2>stderr || status=$?
[ "$status" -eq 0 ] || fail "an interrupted read of the list: status $status, $(cat stderr)"
same_text stdout "0 to convert, 1 already LF"

# --stats verdicts, in text and JSON: NAME|TEXT|VERDICT
mkdir verdicts
while IFS='|' read -r name text verdict; do
    [ -n "$name" ] || continue
    # shellcheck disable=SC2059 # the format is the bytes
    printf "$text" >"verdicts/$name"
    fix 0 --stats "verdicts/$name"
    same_text stdout "verdicts/$name: $verdict
1 file"
    fix 0 --json "verdicts/$name"
    word=${verdict% (*}
    grep -q "\"verdict\":\"${word##* }\"" stdout || fail "$name: not $verdict in $(cat stdout)"
done <<'CASES'
no-terminator|abc|none (crlf 0, cr 0, lf 0)
empty||none (crlf 0, cr 0, lf 0)
lf|a\nb\n|lf (crlf 0, cr 0, lf 2)
crlf|a\r\n|crlf (crlf 1, cr 0, lf 0)
cr|a\rb\r\r|cr (crlf 0, cr 3, lf 0)
mixed|a\r\nb\n|mixed (crlf 1, cr 0, lf 1)
utf16|\377\376a\000\r\000|utf-16le cr (crlf 0, cr 1, lf 0)
CASES

# A file whose size says 0 but that holds lines (/proc) is read to its end.
if [ -r /proc/version ]; then
    fix 1 --check --to crlf /proc/version
    same_text stdout "/proc/version
1 to convert, 0 already CRLF"
    fix 0 --stats /proc/version
    grep -q '^/proc/version: lf (crlf 0, cr 0, lf 1)$' stdout || fail "/proc/version: $(cat stdout)"
fi

# What is not a regular file is a note that says what it is, named or met
# in a walk, and counted apart.
mkdir special
mkfifo special/fifo
/usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("special/sock")'
fix 0 --check --to lf special special/fifo special/sock /dev/null
same_text stderr "eolfix: special/fifo: skipped: a FIFO
eolfix: special/sock: skipped: a socket
eolfix: special/fifo: skipped: a FIFO
eolfix: special/sock: skipped: a socket
eolfix: /dev/null: skipped: a device"
same_text stdout "0 to convert, 0 already LF, 5 not regular files skipped"

# A failed read or write (injected into the calls on the file's own name)
# is named as the side that failed, with its reason, and leaves the file as
# it was: in the first read, in a later read of a file larger than a block,
# and in the writes of a file with two names, rewritten in place.
# CASE|KiB|INJECTION|REASON
lines() { awk -v n="$1" 'BEGIN { for (i = 0; i < n * 256; i++) printf "abc\r\n" }'; }
while IFS='|' read -r case kib inject reason; do
    [ -n "$case" ] || continue
    lines "$kib" >"$case"
    cp "$case" "$case.before"
    [ "${inject%%:*}" = pread64 ] || ln "$case" "$case.link"
    status=0
    ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e signal=none -P "$PWD/$case" \
        -e inject="$inject" "$eolfix" --to lf "$case" >stdout 2>stderr || status=$?
    [ "$status" -eq 2 ] || fail "$case: status $status, $(cat stderr)"
    same_text stderr "eolfix: $case: $reason"
    cmp -s "$case" "$case.before" || fail "$case: the file changed"
done <<'CASES'
read-first|1|pread64:error=EIO:when=1|cannot read: Input/output error
read-later|600|pread64:error=EIO:when=2|cannot read: Input/output error
write-small|1|write:error=ENOSPC:when=1|cannot write: No space left on device; left as it was
write-later|600|write:error=EIO:when=2|cannot write: Input/output error; left as it was
CASES
no_temporaries .

# The progress line, on a terminal (a pseudo-terminal here) only: each file
# read is held up 150 ms (strace), so that every mode runs about 2 s, each
# file done sooner than the printer's own wake-up. It is
# drawn again and again, and whatever takes its place for a moment (a line
# of output on the same terminal) is followed by it at once: it is erased
# only at the end. MODE|ARGS|STDOUT (file: to a file, tty: the terminal too)
mkdir slow
i=0
while [ $i -lt 14 ]; do
    printf 'x\r\n' >"slow/f$i"
    i=$((i + 1))
done
cat >progress.py <<'EOF'
import os, pty, subprocess, sys
mode, where, args = sys.argv[1], sys.argv[2], sys.argv[3:]
master, slave = pty.openpty()
out = open("progress.out", "wb")
status = subprocess.call(args, stdin=subprocess.DEVNULL, stderr=slave,
                         stdout=slave if where == "tty" else out)
os.close(slave)
seen = b""
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
pieces = seen.split(b"\r\033[K")
draws = [p for p in pieces if p.startswith(b"eolfix: ")]
if mode == "none":
    assert b"\033" not in seen, seen
    sys.exit(0)
assert len(draws) >= 2, seen
assert all(d.startswith(b"eolfix: ") and b" files, " in d for d in draws), draws
# From the first draw on, each piece that is not the line itself (a line of
# output) is followed by it, but the last (the end: empty, or the summary).
rest = pieces[pieces.index(draws[0]):]
for at, piece in enumerate(rest[:-1]):
    assert piece.startswith(b"eolfix: ") or (piece and rest[at + 1].startswith(b"eolfix: ")), (
        piece, seen)
assert not rest[-1].startswith(b"eolfix: "), seen
EOF
while IFS='|' read -r mode args where; do
    [ -n "$mode" ] || continue
    rm -rf work && cp -a slow work
    # shellcheck disable=SC2086 # one word per argument
    ASAN_OPTIONS=detect_leaks=0 /usr/bin/python3 progress.py "$mode" "$where" \
        strace -f -qq -o /dev/null -e signal=none \
        -e inject=pread64:delay_exit=150000 "$eolfix" -j1 $args work ||
        fail "progress with $args, output to $where"
done <<'CASES'
shown|--check --to lf|file
shown|--stats|file
shown|--to lf --no-sync|file
shown|--to lf --no-sync|tty
none|-q --to lf --no-sync|file
CASES
status=0
"$eolfix" --check --to lf slow 2>stderr >/dev/null || status=$?
[ ! -s stderr ] || fail "progress where standard error is no terminal: $(od -c stderr | head -n 3)"

echo "output as documented on odd names, failed output and wrong options"
