#!/bin/sh
# The order of the flushes that makes a crash harmless, as strace sees it: a
# temporary file is put in place of its original only after its own flush has
# returned, and a converted file is named on the output only after its
# folder was flushed since its rename. The flushes go by batches, so only the
# order of the calls shows a mistake: the files' contents would not. Then,
# with strace failing or holding up a call: a folder flush that fails, and a
# name given twice.
. "$(dirname "$0")/lib.sh"
need strace
cd "$scratch"
here=$(pwd -P)

i=0
while [ $i -lt 60 ]; do
    mkdir -p "tree/d$((i % 5))"
    printf 'line %d\r\n' "$i" >"tree/d$((i % 5))/f$i"
    [ $((i % 6)) -ne 0 ] || printf 'in style %d\n' "$i" >"tree/d$((i % 5))/g$i"
    i=$((i + 1))
done
ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o trace -e trace=fsync,renameat2,write \
    "$eolfix" --to lf -j 3 tree >stdout 2>stderr || fail "eolfix failed: $(cat stderr)"

# Each line of the trace: PID CALL...; a call that another thread's line
# interrupts ends later on a "<... fsync resumed>" line of the same PID.
awk -v here="$here" '
    function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
    function flushed(path) { flushed_at[path] = NR }
    $2 ~ /^fsync\(/ {
        path = $2
        sub(/^fsync\([0-9]+</, "", path)
        sub(/>.*$/, "", path)
        if ($0 ~ /<unfinished \.\.\.>$/) waiting[$1] = path
        else if ($0 ~ / = 0$/) flushed(path)
        next
    }
    $2 == "<..." && $3 == "fsync" { if ($0 ~ / = 0$/) flushed(waiting[$1]); next }
    # renameat2(3</abs/dir>, ".f.eolfix-XXXXXX", 3</abs/dir>, "f", RENAME_EXCHANGE),
    # maybe cut in two by a line of another thread.
    function exchanged(dir, from, to) {
        if (from !~ /\.eolfix-/) return
        if (!((dir "/" from) in flushed_at)) {
            print "put in place before its flush: " from; bad = 1
        }
        renamed_at[dir "/" to] = NR
    }
    $2 ~ /^renameat2\(/ {
        dir = $2; sub(/^renameat2\([0-9]+</, "", dir); sub(/>,$/, "", dir)
        from = $3; sub(/^"/, "", from); sub(/",$/, "", from)
        to = $5; sub(/^"/, "", to); sub(/",$/, "", to)
        if ($0 ~ /<unfinished \.\.\.>$/) { pending[$1] = dir SUBSEP from SUBSEP to; next }
        if ($0 ~ / = 0$/) exchanged(dir, from, to)
        next
    }
    $2 == "<..." && $3 == "renameat2" {
        if ($0 ~ / = 0$/) { split(pending[$1], args, SUBSEP); exchanged(args[1], args[2], args[3]) }
        next
    }
    $2 ~ /^write\(1</ {
        name = $0; sub(/^[^"]*"/, "", name); sub(/\\n".*$/, "", name)
        if (!((here "/" name) in renamed_at)) next
        shown++
        dir = folder(here "/" name)
        if (!(dir in flushed_at) || flushed_at[dir] < renamed_at[here "/" name]) {
            print "shown before its folder was flushed: " name; bad = 1
        }
    }
    END {
        if (shown != 60) { print "saw " shown + 0 " converted files, not 60"; bad = 1 }
        exit bad
    }' trace || fail "the flushes are out of order (trace: $(wc -l <trace) lines)"
echo "every temporary flushed before its rename, every folder before the output"

# A folder that cannot be flushed after its rename: the new text is in place,
# but a crash could still bring back the old, so the file is not reported
# converted. The second flush is the folder's (the first, the temporary's).
mkdir lone
printf 'x\r\n' >lone/f
ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=fsync \
    -e inject=fsync:error=EIO:when=2 "$eolfix" --to lf lone >stdout 2>stderr && status=0 || status=$?
[ "$status" -eq 2 ] || fail "a folder that could not be flushed gave status $status"
grep -qx 'eolfix: lone/f: replaced, but the folder could not be flushed: Input/output error' stderr ||
    fail "expected the folder's flush to be reported, got: $(cat stderr)"
grep -q '1 error' stdout || fail "the summary does not count the error: $(cat stdout)"
holds lone/f 'x\n'
echo "a folder that could not be flushed was reported"

# A temporary file whose flush fails is not put in place: the file keeps its
# old text, and the error is reported.
printf 'x\r\n' >lone/f
ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=fsync \
    -e inject=fsync:error=EIO:when=1 "$eolfix" --to lf lone >stdout 2>stderr && status=0 || status=$?
[ "$status" -eq 2 ] || fail "a temporary that could not be flushed gave status $status"
grep -qx 'eolfix: lone/f: cannot write: Input/output error' stderr ||
    fail "expected the temporary's flush to be reported, got: $(cat stderr)"
holds lone/f 'x\r\n'
no_temporaries lone

# The old text that cannot be removed once the new is in place, for a file
# of one name and one of two: reported with where it is left (status 2).
mkdir kept
printf 'x\r\n' >kept/one
printf 'y\r\n' >kept/two
ln kept/two kept/second
for name in one two; do
    ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=unlinkat \
        -e inject=unlinkat:error=EACCES "$eolfix" --to lf kept/$name >stdout 2>stderr && status=0 || status=$?
    [ "$status" -eq 2 ] || fail "an old text that could not be removed gave status $status"
    grep -q "^eolfix: kept/$name: converted, but its old text could not be removed from kept/\.$name\.eolfix-" stderr ||
        fail "expected the removal to be reported, got: $(cat stderr)"
done
holds kept/one 'x\n'
holds kept/second 'y\n'

# A file with two names, rewritten in place: its old text's copy and the
# folder are flushed before the file is written, and the file is flushed
# before the copy is removed.
mkdir pair
awk 'BEGIN { for (i = 0; i < 1000; i++) printf "line %d\r\n", i }' >pair/f
ln pair/f pair/g
ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o trace -e trace=fsync,openat,unlinkat \
    "$eolfix" --to lf pair/f >stdout 2>stderr || fail "eolfix failed: $(cat stderr)"
awk -v dir="$here/pair" '
    $0 ~ /^[0-9]+ +fsync\(.*\.f\.eolfix-old-/ && / = 0$/ { copy = NR }
    $0 ~ ("^[0-9]+ +fsync\\([0-9]+<" dir ">\\)") && / = 0$/ { if (copy && !folder) folder = NR }
    $0 ~ /^[0-9]+ +openat\(.*"f", O_WRONLY/ { write = NR }
    $0 ~ ("^[0-9]+ +fsync\\([0-9]+<" dir "/f>\\)") && / = 0$/ { file = NR }
    $0 ~ /^[0-9]+ +unlinkat\(.*\.f\.eolfix-old-/ { removed = NR }
    END {
        if (!copy || !folder || !write || !file || !removed) {
            print "missing: copy " copy ", folder " folder ", open " write ", file " file ", removal " removed
            exit 1
        }
        if (!(copy < folder && folder < write && write < file && file < removed)) {
            print "out of order: copy " copy ", folder " folder ", open " write ", file " file ", removal " removed
            exit 1
        }
    }' trace || fail "the flushes of a rewrite in place are out of order"
holds pair/g "$(awk 'BEGIN { for (i = 0; i < 1000; i++) printf "line %d\\n", i }')"
echo "a temporary that could not be flushed was not put in place; a rewrite in place flushed in order"

# One name given twice, once through a link to its folder, its second open
# held up: one file, converted once and counted once; with flushes by
# batches and without.
mkdir late
ln -s late via
for sync in --no-sync ""; do
    printf 'x\r\n' >late/f
    # shellcheck disable=SC2086 # no word at all where flushing
    ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=openat \
        -e inject=openat:delay_exit=300000:when=5 \
        "$eolfix" --to lf $sync -j 2 via/f late/f >stdout 2>stderr && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "a name given twice gave status $status: $(cat stderr)"
    same_text stdout "via/f
1 converted, 0 already LF"
    holds late/f 'x\n'
done
echo "a name given twice was one file"
