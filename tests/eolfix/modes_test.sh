#!/bin/sh
# eolfix's modes, statuses, output and choice of files: what each kind of
# file becomes, --check, --stats and --json, errors that do not stop the
# others, filters, what a walk skips, and the same output at every -j.
. "$(dirname "$0")/lib.sh"
cd "$scratch"

# One file per case, converted alone: NAME|BEFORE|STYLE|AFTER (printf formats).
while IFS='|' read -r name before style after; do
    [ -n "$name" ] || continue
    printf "$before" >"$name"
    fix 0 --to "$style" "$name"
    holds "$name" "$after"
done <<'CASES'
crlf-to-lf|a\r\nb\r\n|lf|a\nb\n
lone-cr-to-lf|a\rb\r|LF|a\nb\n
mixed-to-crlf|a\r\nb\nc\rd|crlf|a\r\nb\r\nc\r\nd
to-cr|a\r\nb\n\n|mac|a\rb\r\r
cr-lf-across-lines|\r\r\n\n|dos|\r\n\r\n\r\n
empty||lf|
no-terminator|abc|crlf|abc
sub-is-data|a\r\n\032b\r\n\032|unix|a\n\032b\n\032
binary-skipped|x\000y\r\n|lf|x\000y\r\n
utf16le|\377\376a\000\r\000\n\000\r\000|lf|\377\376a\000\n\000\n\000
utf16be|\376\377\000a\000\r\000\n\000\n|crlf|\376\377\000a\000\r\000\n\000\r\000\n
utf16le-halves-kept|\377\376\r\n\n\r\r\000|lf|\377\376\r\n\n\r\n\000
utf32le-is-binary|\377\376\000\000\r\000\000\000\n\000\000\000|lf|\377\376\000\000\r\000\000\000\n\000\000\000
utf16le-odd-end|\377\376\r\000\n|dos|\377\376\r\000\n\000\n
CASES
printf 'x\000y\r\n' >forced
fix 0 --to lf --binary forced
holds forced 'x\000y\n'

# The binary rule looks at the first 8 KiB: a NUL as their last byte marks a
# binary file, a NUL just after them does not.
text_then_nul() { head -c "$1" /dev/zero | tr '\0' x; printf "\\000$2"; }
text_then_nul 8191 '\r\n' >nul-in-window
text_then_nul 8192 '\r\n' >nul-past-window
fix 0 --to lf nul-in-window nul-past-window
text_then_nul 8191 '\r\n' | cmp -s - nul-in-window || fail "a NUL in the first 8 KiB did not mark a binary file"
text_then_nul 8192 '\n' | cmp -s - nul-past-window || fail "a NUL past the first 8 KiB marked a binary file"

# A tree: modes and statuses.
mkdir -p tree/sub tree/.git tree/.hg
printf 'a\r\n' >tree/a.txt
printf 'b\n' >tree/b.txt
printf '\211PNG\r\n\032\n\000\000' >tree/c.png
printf 'c\r' >tree/sub/c.txt
printf 'g\r\n' >tree/.git/config
printf 'h\r\n' >tree/.hg/hgrc
mkfifo tree/pipe
cp -a tree before

fix 1 --check --to lf tree
same_text stdout "tree/a.txt
tree/sub/c.txt
2 to convert, 1 already LF, 1 binary skipped, 1 not regular files skipped"
same_text stderr "eolfix: tree/pipe: skipped: a FIFO"
diff -r -x pipe before tree >/dev/null || fail "--check changed the tree"
# Named on the command line, each kind of file that is not regular gets its
# note, by its name.
fix 0 --check --to lf tree/pipe /dev/null
same_text stderr "eolfix: tree/pipe: skipped: a FIFO
eolfix: /dev/null: skipped: a device"

fix 0 --stats tree
same_text stdout "tree/a.txt: crlf (crlf 1, cr 0, lf 0)
tree/b.txt: lf (crlf 0, cr 0, lf 1)
tree/c.png: binary
tree/sub/c.txt: cr (crlf 0, cr 1, lf 0)
3 files, 1 binary skipped, 1 not regular files skipped"
fix 0 --json tree/sub tree/c.png
same_text stdout '{"path":"tree/sub/c.txt","verdict":"cr","encoding":"bytes","binary":false,"crlf":0,"cr":1,"lf":0}
{"path":"tree/c.png","verdict":"binary","encoding":"bytes","binary":true,"crlf":0,"cr":0,"lf":0}
{"summary":{"files":1,"binary":1,"skipped":0,"errors":0,"not_reported":0}}'

# A file in style is only read: same inode, same change time.
stat -c '%i %Y.%y %Z.%z' tree/b.txt >b.before
fix 0 --to lf tree
same_text stdout "tree/a.txt
tree/sub/c.txt
2 converted, 1 already LF, 1 binary skipped, 1 not regular files skipped"
stat -c '%i %Y.%y %Z.%z' tree/b.txt | diff b.before - || fail "a file in style was written"
holds tree/a.txt 'a\n'
holds tree/sub/c.txt 'c\n'
cmp before/c.png tree/c.png || fail "a binary file was converted"
cmp before/.git/config tree/.git/config && cmp before/.hg/hgrc tree/.hg/hgrc ||
    fail "a repository folder was walked"
fix 0 --check --to lf tree

# Errors: one line each, the other files still done, status 2 over 1.
printf 'd\r\n' >d.txt
fix 2 --to lf missing d.txt
holds d.txt 'd\n'
same_text stderr "eolfix: missing: cannot read: No such file or directory"
printf 'e\r\n' >e.txt
fix 2 --check --to lf e.txt missing
fix 2 -q --to lf missing
[ ! -s stdout ] || fail "--quiet printed $(cat stdout)"
fix 0 -q --to lf e.txt
[ ! -s stdout ] && [ ! -s stderr ] || fail "--quiet printed something on success"

# The command line.
for args in "--to nonsense x" "--bogus x" "--to" "--to lf" "-j 0 x" "-j many x"; do
    # shellcheck disable=SC2086 # one word per argument
    fix 2 $args
    grep -q '^eolfix: ' stderr || fail "no message for: $args"
done
fix 0 --help
grep -q -- '--files0-from' stdout || fail "--help does not list the options"

# Filters and lists of files.
mkdir -p sel/keep sel/drop
for f in sel/a.c sel/b.h sel/keep/c.c sel/drop/d.c; do printf 'x\r\n' >"$f"; done
fix 1 --check --to lf --include '*.c' --exclude drop sel
same_text stdout "sel/a.c
sel/keep/c.c
2 to convert, 0 already LF"
fix 1 --check --to lf --exclude 'sel/keep/*' --exclude '*.h' sel
same_text stdout "sel/a.c
sel/drop/d.c
2 to convert, 0 already LF"
printf 'sel/b.h\000sel/drop\000' | "$eolfix" --to lf --files0-from=- >stdout ||
    fail "--files0-from=- failed"
same_text stdout "sel/b.h
sel/drop/d.c
2 converted, 0 already LF"

# Links: a link met in a walk is not followed, nor one named on the command
# line (a note), unless --follow-named-links: then its file is converted
# where it lies, the link staying a link.
mkdir -p links/tree
printf 'o\r\n' >links/outside.txt
ln -s ../outside.txt links/tree/link
ln -s .. links/tree/up
fix 0 --to lf links/tree
holds links/outside.txt 'o\r\n'
fix 0 --to lf links/tree/link links/tree/up
grep -q 'links/tree/link: skipped: a symbolic link' stderr || fail "no note for a named link"
grep -q 'links/tree/up: skipped: a symbolic link' stderr || fail "no note for a named folder link"
holds links/outside.txt 'o\r\n'
fix 0 --to lf --follow-named-links links/tree/link
[ -L links/tree/link ] || fail "a named link was replaced by a file"
holds links/outside.txt 'o\n'

# A repository's own folder named on the command line is not walked.
mkdir -p repo/.git
printf 'x\r\n' >repo/.git/config
fix 0 --to lf repo/.git
grep -q 'repo/.git: skipped: a repository' stderr || fail "no note for a named .git folder"
holds repo/.git/config 'x\r\n'

# A path longer than the system's longest (4096 bytes), reached by a walk;
# built and read back by short names (mv, find -execdir).
long=$(printf '%0200d' 0)
mkdir deep
printf 'deep\r\n' >deep/f
i=0
while [ $i -lt 25 ]; do
    mkdir up
    mv deep "up/$long"
    mv up deep
    i=$((i + 1))
done
fix 0 --to lf deep
grep -q "^deep/$long/.*/f\$" stdout || fail "the deep file was not converted: $(cat stderr)"
find deep -name f -execdir cat {} \; >deep.text
holds deep.text 'deep\n'

# A file whose size says 0 but that holds lines (/proc) is read to its end.
if [ -r /proc/self/mounts ]; then
    fix 1 --check --to crlf /proc/self/mounts
fi

# A temporary file that an interrupted run left is not taken for a file: a
# check notes it, a conversion removes it (it holds no text that is not in
# place), and both say so; one beside a file --include leaves out stays.
sed 's/$/\r/' tree/a.txt >tree/.a.txt.eolfix-Ab12Cd
cp tree/.a.txt.eolfix-Ab12Cd leftover
fix 0 --check --to lf tree
grep -q 'tree/.a.txt.eolfix-Ab12Cd: skipped: a temporary file' stderr || fail "no note for a leftover"
cmp -s tree/.a.txt.eolfix-Ab12Cd leftover || fail "a check changed a leftover"
fix 0 --to lf --include '*.c' tree
cmp -s tree/.a.txt.eolfix-Ab12Cd leftover || fail "a leftover beside a file left out changed"
fix 0 --to lf tree
grep -q 'tree/.a.txt.eolfix-Ab12Cd: removed: a temporary file' stderr || fail "no note for a leftover removed"
[ ! -e tree/.a.txt.eolfix-Ab12Cd ] || fail "a leftover temporary file was not removed"

# The same output at every -j: many files, errors and notes among them.
mkdir many
i=0
while [ $i -lt 150 ]; do
    mkdir -p "many/d$((i % 7))"
    printf "line $i\r\nnext\n" >"many/d$((i % 7))/f$i"
    [ $((i % 9)) -ne 0 ] || printf 'x\000' >"many/d$((i % 7))/bin$i"
    [ $((i % 31)) -ne 0 ] || mkfifo "many/d$((i % 7))/fifo$i"
    i=$((i + 1))
done
for jobs in 1 2 8; do
    "$eolfix" --check --to lf -j $jobs many missing-a many/d3 missing-b >"out$jobs" 2>"err$jobs" || true
done
cmp out1 out2 && cmp out1 out8 && cmp err1 err2 && cmp err1 err8 ||
    fail "the output depends on -j"
[ "$(wc -l <out1)" -gt 150 ] || fail "too little output: $(wc -l <out1) lines"

# Converting, with two names of one file side by side in the list (f1, f1.b,
# ...; a third name in another folder): whichever worker takes a name first,
# the output names the first in list order as converted, at every -j.
mkdir -p pairs/a pairs/z
i=0
while [ $i -lt 60 ]; do
    printf "pair $i\r\n" >"pairs/a/f$i"
    ln "pairs/a/f$i" "pairs/a/f$i.b"
    [ $((i % 4)) -ne 0 ] || ln "pairs/a/f$i" "pairs/z/f$i"
    printf "lone $i\r\n" >"pairs/a/g$i"
    i=$((i + 1))
done
for jobs in 1 3 8 8 8; do
    rm -rf "pairs$jobs" && cp -a pairs "pairs$jobs"
    "$eolfix" --to lf --no-sync -j $jobs "pairs$jobs" >"pout$jobs" 2>&1 || fail "-j $jobs failed"
    sed "s/^pairs$jobs/pairs/" "pout$jobs" >"pout$jobs.seen"
    cmp pout1.seen "pout$jobs.seen" || fail "with hard links the output depends on -j"
    holds "pairs$jobs/a/f7.b" 'pair 7\n'
done
grep -qx 'pairs/a/f7' pout1.seen && ! grep -q 'f7.b' pout1.seen ||
    fail "not the first name of a linked file shown as converted: $(grep f7 pout1.seen)"
# One file given under one name several times (and within a folder given):
# one file, converted once and counted once, at every -j, with the
# flushes by batches or without them.
mkdir twice
for sync in --no-sync ""; do
    for jobs in 1 8; do
        printf 't\r\n' >twice/t
        # shellcheck disable=SC2086 # no word at all where flushing
        fix 0 --to lf $sync -j $jobs twice/t twice twice/t twice/t
        same_text stdout "twice/t
1 converted, 0 already LF"
        holds twice/t 't\n'
    done
done
echo "all modes as expected"
