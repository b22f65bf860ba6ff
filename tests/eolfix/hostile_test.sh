#!/bin/sh
# eolfix run by root over a tree that another user (nobody) may write: the
# user swaps folders for links, plants links and hard links, and races the
# run; nothing outside the tree may change, nothing may be left there, and
# every error is reported. A folder swapped after the walk listed it needs no
# race: the walk ends before --files0-from is read, which waits on a FIFO.
. "$(dirname "$0")/lib.sh"
need setpriv
[ "$(id -u)" -eq 0 ] || skip "the attacks need root: eolfix runs as root, the attacker as nobody"
cd "$scratch"
chmod 755 "$scratch"
as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}
as_nobody test -x "$eolfix" ||
    skip "user nobody cannot reach $eolfix (a build folder in a private home?)"

# root's files, outside the tree: each must keep its bytes, and no temporary
# may appear beside them.
mkdir outside
printf 'root\r\n' >outside/secret
chmod 600 outside/secret
cp outside/secret secret.before
outside_intact() {
    cmp -s outside/secret secret.before || fail "$1: a file outside the tree changed"
    [ "$(stat -c %u:%a outside/secret)" = 0:600 ] ||
        fail "$1: the file outside the tree changed owner or mode"
    left=$(find outside -name '.*eolfix*')
    [ -z "$left" ] || fail "$1: temporaries left outside the tree: $left"
}

# new_tree: the attacker's tree, with a folder sub holding a file of the
# same name as root's.
new_tree() {
    rm -rf tree
    mkdir -p tree/sub
    printf 'mine\r\n' >tree/sub/secret
    printf 'mine\r\n' >tree/top
    chown -R 65534:65534 tree
}

# 1. Swapped after the walk: each way of swapping sub for a link to root's
# folder, while eolfix waits on its list (a FIFO) after walking the tree.
for how in absolute relative; do
    new_tree
    mkfifo list
    "$eolfix" --to lf tree --files0-from=list >stdout 2>stderr &
    pid=$!
    # The FIFO opens once eolfix is past the walk.
    exec 3>list
    case $how in
        absolute) as_nobody sh -c "mv tree/sub tree/away && ln -s '$scratch/outside' tree/sub" ;;
        relative) as_nobody sh -c 'mv tree/sub tree/away && ln -s ../outside tree/sub' ;;
    esac
    exec 3>&-
    status=0
    wait $pid || status=$?
    rm list
    [ "$status" -eq 2 ] || fail "a folder swapped for a link ($how) gave status $status: $(cat stderr)"
    grep -q '^eolfix: tree/sub/secret: .*moved or replaced' stderr ||
        fail "no error for the swapped folder ($how): $(cat stderr)"
    outside_intact "swapped after the walk ($how)"
    holds tree/top 'mine\n'
done
echo "a folder swapped for a link after the walk: nothing outside changed"

# 2. Links in the tree, named, listed, and a hard link planted to root's
# file: none followed, the hard link left alone with an error.
new_tree
as_nobody ln -s "$scratch/outside/secret" tree/file-link
as_nobody ln -s .. tree/up
ln outside/secret tree/planted # what a user could do where fs.protected_hardlinks=0
status=0
"$eolfix" --to lf tree >stdout 2>stderr || status=$?
[ "$status" -eq 2 ] || fail "a planted hard link gave status $status"
grep -q '^eolfix: tree/planted: has several names and another owner than its folder' stderr ||
    fail "no error for a planted hard link: $(cat stderr)"
outside_intact "links in a walk"
for how in named listed; do
    status=0
    if [ $how = named ]; then
        "$eolfix" --to lf tree/file-link tree/up >stdout 2>stderr || status=$?
    else
        printf 'tree/file-link\0tree/up\0tree/up/outside/secret\0' |
            "$eolfix" --to lf --files0-from=- >stdout 2>stderr || status=$?
    fi
    [ "$status" -eq 0 ] || fail "$how links gave status $status: $(cat stderr)"
    [ "$(grep -c 'skipped: a symbolic link' stderr)" -eq "$([ $how = named ] && echo 2 || echo 3)" ] ||
        fail "$how links: not one note for each: $(cat stderr)"
    outside_intact "$how links"
done
rm tree/planted
echo "links named, listed and walked, and a planted hard link: none followed"

# 3. A race: the attacker flips sub between a folder and a link to root's
# folder while eolfix walks and converts, run after run; one file in sub has
# two names, so that both ways of converting are raced.
new_tree
i=0
while [ $i -lt 40 ]; do
    printf 'mine %d\r\n' $i >tree/sub/f$i
    i=$((i + 1))
done
ln tree/sub/f0 tree/sub/f0-second
chown -R 65534:65534 tree
cp -a outside/secret outside/f0
cp -a outside/secret outside/f1
as_nobody sh -c '
    cd tree
    while [ ! -e stop ]; do
        mv sub away && ln -s ../outside sub && rm sub && mv away sub
    done' &
racer=$!
round=0
: >raced
while [ $round -lt 20 ]; do
    "$eolfix" --to crlf -j 2 tree >/dev/null 2>>raced || true
    "$eolfix" --to lf --no-sync -j 2 tree >/dev/null 2>>raced || true
    round=$((round + 1))
done
as_nobody touch tree/stop
wait $racer
# The race was run: some runs met sub as a link or a moved folder.
grep -q 'moved or replaced\|cannot read\|No such file' raced ||
    fail "the racer never disturbed a run: $(sort raced | uniq -c | head -5)"
for file in secret f0 f1; do
    cmp -s outside/$file secret.before || fail "the race changed outside/$file"
done
outside_intact "a race"
echo "a folder flipped to a link and back through 40 runs: nothing outside changed"
