#!/bin/sh
# Faults: a full disk, a read-only file system, a folder the user may not
# write, a file the user may not write, and a file changed, replaced or
# removed by another program while it is converted. After each, the file is
# as it was (or as the other program left it), the status is 2, the reason
# is on one line, and no temporary file is left.
. "$(dirname "$0")/lib.sh"
need setpriv strace mount
[ "$(id -u)" -eq 0 ] || skip "the faults need root: to mount small file systems and to run eolfix as another user"
cd "$scratch"
chmod 755 "$scratch"
mkdir disk
mount -t tmpfs -o size=100k,mode=755 eolfix-test disk ||
    skip "mounting a tmpfs is not allowed here"
# common.sh's clean-up, after the unmount, with the script's status.
unmount_and_finish() {
    status=$?
    umount "$scratch/disk" 2>/dev/null || true
    (exit "$status")
    finish
}
trap unmount_and_finish EXIT

# expect_reason FILE TEXT: one error line naming FILE, with TEXT in it.
expect_reason() {
    [ "$(wc -l <stderr)" -eq 1 ] && grep -q "^eolfix: $1: .*$2" stderr ||
        fail "expected 'eolfix: $1: ...$2...', got: $(cat stderr)"
}

# A full disk: 40 KiB of LF made CR LF needs 80 KiB more than the 100 KiB
# file system has left after the copy of the original.
awk 'BEGIN { for (i = 0; i < 40960; i++) printf "\n" }' >disk/full
cp disk/full full.before
fix 2 --to crlf disk/full
expect_reason disk/full "cannot write: No space left on device"
cmp disk/full full.before || fail "a full disk changed the file"
no_temporaries disk
# The same file with a second name, rewritten in place: the copy of its old
# text fits, the new text does not, and the old text is put back.
ln disk/full disk/full-link
fix 2 --to crlf disk/full
expect_reason disk/full "cannot write: No space left on device; left as it was"
cmp disk/full full.before && cmp disk/full-link full.before || fail "the old text was not put back"
no_temporaries disk
rm disk/full disk/full-link

# A read-only file system.
printf 'x\r\n' >disk/read-only
mount -o remount,ro disk
fix 2 --to lf disk/read-only
expect_reason disk/read-only "Read-only file system"
holds disk/read-only 'x\r\n'
mount -o remount,rw disk

# Another user: a folder they may not write, holding a file they may; a
# folder they may write, holding a file they may not (the rename would work).
as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}
as_nobody test -x "$eolfix" ||
    skip "user nobody cannot reach $eolfix (a build folder in a private home?)"
as_nobody test -w "$scratch" && fail "nobody may write the scratch folder: the test would prove nothing"
mkdir locked open
printf 'x\r\n' >locked/theirs
chown 65534 locked/theirs open
printf 'x\r\n' >open/roots
chmod 644 open/roots
status=0
as_nobody "$eolfix" --to lf locked/theirs >stdout 2>stderr || status=$?
[ "$status" -eq 2 ] || fail "a folder without write permission gave status $status"
expect_reason locked/theirs "Permission denied"
holds locked/theirs 'x\r\n'
status=0
as_nobody "$eolfix" --to lf open/roots >stdout 2>stderr || status=$?
[ "$status" -eq 2 ] || fail "a file without write permission gave status $status"
expect_reason open/roots "Permission denied; left as it is"
holds open/roots 'x\r\n'
# Their own file: the owner's write bit decides, not the group's (mode,
# status, text after).
for row in "644 0 x\\n" "444 2 x\\r\\n" "464 2 x\\r\\n"; do
    # shellcheck disable=SC2086 # split into its fields
    set -- $row
    printf 'x\r\n' >open/own
    chown 65534:65534 open/own
    chmod "$1" open/own
    status=0
    as_nobody "$eolfix" --to lf open/own >stdout 2>stderr || status=$?
    [ "$status" -eq "$2" ] || fail "their own file, mode $1: status $status: $(cat stderr)"
    [ "$2" -eq 0 ] || expect_reason open/own "Permission denied; left as it is"
    holds open/own "$3"
    rm open/own
done
# Files the user may write but not own, or whose group is not one of the
# user's (set-group-ID): a new file would change hands, so they are left
# alone with an error, owner, group and mode as they were.
printf 'x\r\n' >open/shared
chmod 666 open/shared
printf 'x\r\n' >open/setgid
chown 65534:0 open/setgid
chmod 2775 open/setgid
for name in shared setgid; do
    before=$(stat -c %u:%g:%a open/$name)
    status=0
    as_nobody "$eolfix" --to lf open/$name >stdout 2>stderr || status=$?
    [ "$status" -eq 2 ] || fail "another's $name file gave status $status"
    expect_reason open/$name "cannot keep its owner, mode or attributes: Operation not permitted; left as it is"
    [ "$(stat -c %u:%g:%a open/$name)" = "$before" ] || fail "open/$name changed hands: $(stat -c %u:%g:%a open/$name)"
    holds open/$name 'x\r\n'
done
# A folder the user may write and pass through but not read: its file is
# converted, but the folder cannot be flushed, so with flushing the file is
# not reported converted (status 2); with --no-sync it is.
mkdir pass
chmod 733 pass
for sync in --no-sync ""; do
    printf 'x\r\n' >pass/f
    chown 65534:65534 pass/f
    status=0
    # shellcheck disable=SC2086 # no word at all where flushing
    as_nobody "$eolfix" --to lf $sync pass/f >stdout 2>stderr || status=$?
    holds pass/f 'x\n'
    if [ -n "$sync" ]; then
        [ "$status" -eq 0 ] || fail "a folder that may not be read, --no-sync: status $status: $(cat stderr)"
    else
        [ "$status" -eq 2 ] || fail "a folder that may not be flushed: status $status"
        expect_reason pass/f "replaced, but the folder could not be flushed: Permission denied"
    fi
done
# A folder the walk may not read: reported, the rest of the tree converted.
mkdir -p walk/closed
printf 'x\r\n' >walk/a
printf 'x\r\n' >walk/closed/b
chown -R 65534:65534 walk
chown 0 walk/closed
chmod 700 walk/closed
status=0
as_nobody "$eolfix" --to lf walk >stdout 2>stderr || status=$?
[ "$status" -eq 2 ] || fail "a folder the walk may not read gave status $status"
expect_reason walk/closed "cannot read the folder: Permission denied"
holds walk/a 'x\n'
no_temporaries .

# Another program at work on the file while it is converted: the swap of
# the new file is held up for a second (strace), and meddle appends to,
# replaces or removes the file meanwhile.
meddle() {
    what=$1
    want=$2
    printf 'old\r\n' >busy
    # shellcheck disable=SC2086 # no word at all where flushing
    ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=renameat2 \
        -e inject=renameat2:delay_enter=1000000:when=1 "$eolfix" --to lf $sync busy >stdout 2>stderr &
    pid=$!
    tries=0
    until ls .busy.eolfix-* >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 500 ] || fail "no temporary file appeared"
        sleep 0.01
    done
    case $what in
        append) printf 'more\r\n' >>busy ;;
        replace) printf 'new\r\n' >busy.new && mv busy.new busy ;;
        remove) rm busy ;;
    esac
    status=0
    wait $pid || status=$?
    [ "$status" -eq "$want" ] || fail "$what while converting ($sync): status $status"
}
# Another program at work while the swap is held up, with flushes and
# without. An append opens the file to write, which breaks the read lease: a
# note (status 0), and the appender's bytes are in the file it wrote.
for sync in "" --no-sync; do
    meddle append 0
    expect_reason busy "skipped: another program opened it to write while it was being converted"
    holds busy 'old\r\nmore\r\n'
    meddle replace 2
    expect_reason busy "changed while being converted"
    holds busy 'new\r\n'
    meddle remove 2
    expect_reason busy "removed while being converted"
    [ ! -e busy ] || fail "a removed file came back"
done
no_temporaries .

# Killed between the swap and the swap back: the other program's version is
# under the temporary's name, unlocked. The next run keeps it (status 2)
# and says how to compare it; the swap leaves eolfix's text in place.
mkdir crash
for sync in "" --no-sync; do
    printf 'old\r\n' >crash/busy
    # shellcheck disable=SC2086 # no word at all where flushing
    ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=renameat2 \
        -e inject=renameat2:delay_enter=1000000 "$eolfix" --to lf $sync crash/busy >stdout 2>stderr &
    pid=$!
    tries=0
    until ls crash/.busy.eolfix-* >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 500 ] || fail "no temporary file appeared"
        sleep 0.01
    done
    printf 'new\r\n' >crash/busy.new && mv crash/busy.new crash/busy
    # Swapped: the new version under the temporary's name, the swap back held up.
    tries=0
    until [ "$(cat crash/.busy.eolfix-* 2>/dev/null)" = "$(printf 'new\r')" ]; do
        tries=$((tries + 1))
        [ $tries -lt 150 ] || fail "the swap did not happen ($sync)"
        sleep 0.01
    done
    kill -KILL "$(ps -o pid= --ppid $pid)"
    wait $pid || true
    holds crash/busy 'old\n'
    status=0
    "$eolfix" --to lf crash >stdout 2>stderr || status=$?
    [ "$status" -eq 2 ] || fail "a kill between the swaps ($sync): status $status: $(cat stderr)"
    grep -q 'not in .*crash/busy (another program.s version, maybe); left as it is. To compare: diff -- ' stderr ||
        fail "a kill between the swaps ($sync): $(cat stderr)"
    holds crash/.busy.eolfix-* 'new\r\n'
    rm crash/.busy.eolfix-*
done

# Two runs at once over the same files, half of them with two names,
# without flushing: every file ends new, and neither run takes the other's
# work for an error (a file the other holds is skipped with a note).
mkdir two
for round in 1 2 3; do
    i=0
    while [ $i -lt 200 ]; do
        printf 'two %d\r\nlines\r\n' $i >two/f$i
        [ $round -ne 1 ] || [ $((i % 2)) -ne 0 ] || ln two/f$i two/g$i
        i=$((i + 1))
    done
    first=0
    second=0
    "$eolfix" --to lf --no-sync -j 4 two >out1 2>err1 & pid=$!
    "$eolfix" --to lf --no-sync -j 4 two >out2 2>err2 || second=$?
    wait $pid || first=$?
    [ "$first" -eq 0 ] && [ "$second" -eq 0 ] ||
        fail "two runs at once: status $first and $second: $(grep -hv 'skipped: ' err1 err2 | head -n 3)"
    i=0
    while [ $i -lt 200 ]; do
        holds two/f$i "two $i\nlines\n"
        i=$((i + 1))
    done
done
no_temporaries two

# A file another program holds open to write (a log, say) is not converted:
# a note, status 0; once closed, it is.
printf 'log\r\n' >held
exec 4>>held
fix 0 --to lf held
expect_reason held "skipped: another program has it open to write"
holds held 'log\r\n'
exec 4>&-
fix 0 --to lf held
holds held 'log\n'

# A file with two names torn by a crash in its rewrite, the copy of its old
# text beside it: left alone (status 2) with the command that restores it,
# which does; then converted.
printf 'one\r\ntwo\r\n' >.torn.eolfix-old-Ab12Cd
printf 'one\ntwo\r\n' >torn
ln torn torn-second
fix 2 --to lf .
grep -q "^eolfix: ./.torn.eolfix-old-Ab12Cd: .*may be torn" stderr || fail "no error for a torn file: $(cat stderr)"
grep -q "^eolfix: ./torn-second: .*copy of its old text beside another" stderr ||
    fail "no error for the torn file's other name: $(cat stderr)"
holds torn 'one\ntwo\r\n'
sh -c "$(sed -n 's/^eolfix: .*To restore it: //p' stderr)"
holds torn 'one\r\ntwo\r\n'
fix 0 --to lf torn
holds torn-second 'one\ntwo\n'
rm torn torn-second
no_temporaries .
echo "every fault left each file whole and was reported"
