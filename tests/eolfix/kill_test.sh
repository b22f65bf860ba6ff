#!/bin/sh
# eolfix killed (SIGKILL) at random points while it converts a tree: every
# file is then whole, with its old text or its new one, and whatever is left
# over is a temporary file named as eolfix's. A file with two names may be
# caught half rewritten, but only with its old text whole in the copy named
# .NAME.eolfix-old-XXXXXX beside it. A run to the end then finishes the job.
. "$(dirname "$0")/lib.sh"
cd "$scratch"

# The tree, in its old (CR LF) and new (LF) forms: small files, and a few
# larger than the program's block.
mkdir old new
i=0
while [ $i -lt 120 ]; do
    lines=$(( (i * 7919) % 300 + 1 ))
    [ $((i % 20)) -ne 0 ] || lines=30000
    awk -v n=$lines -v i=$i 'BEGIN { for (k = 0; k < n; k++) printf "file %d line %d\r\n", i, k }' >old/f$i
    tr -d '\r' <old/f$i >new/f$i
    i=$((i + 1))
done
awk 'BEGIN { for (k = 0; k < 60000; k++) printf "linked %d\r\n", k }' >old/linked
tr -d '\r' <old/linked >new/linked

# The checksums of every old and new text, to compare a whole tree in one go.
(cd old && md5sum -- *) >old.sums
(cd new && md5sum -- *) >new.sums
md5sum old/linked | cut -d' ' -f1 >linked-old.sum

# check_tree: each file in tree holds its old or its new text; a temporary
# file is all that may be left beside them. Only the linked file (two names)
# may be half written, and then a whole copy of its old text is left.
check_tree() {
    (cd tree && md5sum -- *) >tree.sums
    copies=$(find tree -name '.linked.eolfix-old-*' -exec md5sum {} + | cut -d' ' -f1)
    awk -v round="$round" -v copies="$copies" -v old_linked="$(cat linked-old.sum)" '
        FILENAME == "old.sums" { old[$2] = $1; next }
        FILENAME == "new.sums" { new[$2] = $1; next }
        {
            name = $2
            if (name == "second-name") name = "linked"
            if ($1 == old[name] || $1 == new[name]) next
            if (name == "linked" && index(copies, old_linked)) next
            printf "round %d: tree/%s is neither old nor new\n", round, $2
            bad = 1
        }
        END { exit bad }' old.sums new.sums tree.sums || fail "a kill left a file broken"
    cmp -s tree/linked tree/second-name || fail "round $round: the two names differ"
    left=$(find tree -mindepth 1 ! -name 'f[0-9]*' ! -name linked ! -name second-name ! -name '.*.eolfix-*')
    [ -z "$left" ] || fail "round $round: unexpected files left: $left"
}

round=0
midway=0
seed=$$
while [ $round -lt 12 ]; do
    rm -rf tree
    cp -a old tree
    ln tree/linked tree/second-name
    # Few open files: batches of 8 files a worker, so that renames and flushes
    # happen all through the run, not only at its end.
    (ulimit -n 256 && exec "$eolfix" --to lf -j 4 tree) >/dev/null 2>&1 &
    pid=$!
    # 0 to 400 ms in: before it starts, in the middle, or after it ended.
    pause=$(awk -v s=$((seed + round)) 'BEGIN { srand(s); printf "%.3f", rand() * 0.4 }')
    sleep "$pause"
    kill -KILL $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    check_tree
    # A round that caught the run mid-way leaves old and new texts side by side.
    if awk 'FILENAME == "old.sums" { old[$1] = 1; next } { if ($1 in old) o = 1; else n = 1 }
            END { exit !(o && n) }' old.sums tree.sums; then
        midway=$((midway + 1))
    fi
    round=$((round + 1))
done

# The next run removes the temporaries the kill left, each with a note;
# where a kill left a half-written linked file, it leaves that file alone
# (status 2) and gives the command that puts its old text back from the copy.
status=0
"$eolfix" --to lf tree >stdout 2>stderr || status=$?
if [ -n "$(find tree -name '.linked.eolfix-old-*')" ]; then
    [ "$status" -eq 2 ] || fail "a copy left by a kill gave status $status"
    restore=$(sed -n 's/^eolfix: .*To restore it: //p' stderr)
    [ -n "$restore" ] || fail "no command to restore the copy: $(cat stderr)"
    sh -c "$restore"
else
    [ "$status" -eq 0 ] || fail "the run after the kills gave status $status: $(cat stderr)"
fi
fix 0 --to lf tree
no_temporaries tree
(cd tree && md5sum -- f* linked) | cmp - new.sums || fail "the last run did not convert everything"
# A temporary left by a kill is removed only where all its text is in the
# file beside it, line terminators aside: eolfix's new text, whole or cut
# short, or the old text it swapped out. Anything else may be another
# program's version that came out of the swap just before the kill: kept,
# status 2, with the command that compares it. Each row: the file, the
# temporary's text, removed or kept.
leftover() {
    rm -rf crash && mkdir crash
    # shellcheck disable=SC2059 # the formats are the bytes of each file
    printf "$1" >crash/f
    # shellcheck disable=SC2059
    printf "$2" >crash/.f.eolfix-AbC123
    status=0
    "$eolfix" --to lf crash >stdout 2>stderr || status=$?
    case $3 in
        removed)
            [ "$status" -eq 0 ] || fail "leftover '$2' beside '$1': status $status: $(cat stderr)"
            [ ! -e crash/.f.eolfix-AbC123 ] || fail "leftover '$2' beside '$1' kept"
            grep -q 'removed: a temporary file left by an interrupted eolfix' stderr ||
                fail "leftover '$2' beside '$1': no note: $(cat stderr)" ;;
        kept)
            [ "$status" -eq 2 ] || fail "leftover '$2' beside '$1': status $status"
            holds crash/.f.eolfix-AbC123 "$2"
            compare=$(sed -n 's/^eolfix: .*To compare: //p' stderr)
            [ -n "$compare" ] || fail "leftover '$2' beside '$1': no command: $(cat stderr)"
            if sh -c "$compare" >/dev/null; then fail "'$compare' finds no difference"; fi ;;
    esac
}
leftover 'a\r\nb\r\n' 'a\nb\n' removed            # the new text, not yet swapped in
leftover 'a\r\nb\r\n' 'a\nb' removed              # cut short by the kill
leftover 'a\r\nb\r\n' 'a\r' removed               # cut inside a CR LF
leftover 'a\r\nb\r\n' '' removed                  # created, nothing written
leftover 'a\nb\n' 'a\r\nb\r\n' removed            # the old text, swapped out
leftover 'a\rb\r' 'a\nb\n' removed                # CR alone
leftover '\377\376a\0\r\0\n\0b\0\r\0\n\0' '\377\376a\0\n\0b\0\n\0' removed  # UTF-16
leftover 'a\nb\n' 'a\r\nb\r\nc\r\n' kept          # another program's append
leftover 'a\nb\n' 'a\r\nB\r\n' kept               # another program's edit
leftover 'a\nb\n' 'ab\r\n' kept                   # lines joined
leftover '\377\376a\0\n\0' '\377\376b\0\r\0\n\0' kept       # UTF-16, another text
rm crash/f
printf 'x\r\n' >crash/.f.eolfix-AbC123
fix 2 --to lf crash                               # nothing beside it to compare
holds crash/.f.eolfix-AbC123 'x\r\n'

echo "every kill left each file whole, old or new ($midway of $round kills came mid-way)"
