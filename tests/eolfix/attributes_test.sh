#!/bin/sh
# What a converted file keeps: its mode bits, owner and group, extended
# attributes and ACL (none inherited), inode flags, every one of its hard
# links; and that a file only read keeps its times.
. "$(dirname "$0")/lib.sh"
need setfattr getfattr setfacl getfacl
cd "$scratch"

# Mode bits, set-user-ID and set-group-ID included (kept after the owner).
for mode in 755 640 600 4755 2750 1777; do
    printf 'x\r\n' >"mode$mode"
    chmod "$mode" "mode$mode"
done
fix 0 --to lf mode*
for mode in 755 640 600 4755 2750 1777; do
    [ "$(stat -c %a "mode$mode")" = "$mode" ] || fail "mode $mode became $(stat -c %a "mode$mode")"
    holds "mode$mode" 'x\n'
done

# Owner and group, where the user may set them (root may).
if [ "$(id -u)" -eq 0 ]; then
    printf 'x\r\n' >owned
    chown 65534:65534 owned
    fix 0 --to lf owned
    [ "$(stat -c %u:%g owned)" = 65534:65534 ] || fail "owner became $(stat -c %u:%g owned)"
else
    echo "owner not checked: it takes root to give a file away"
fi

# Extended attributes and an ACL, which on Linux is one.
printf 'x\r\n' >attributes
setfattr -n user.origin -v "a test" attributes ||
    skip "this file system ($(df -T . | tail -n 1)) has no user extended attributes"
setfacl -m u:65534:rw,g:65534:r attributes
getfattr -d -m - attributes | grep -v '^# file' >attributes.before
getfacl -c attributes >acl.before
fix 0 --to lf attributes
holds attributes 'x\n'
getfattr -d -m - attributes | grep -v '^# file' | diff attributes.before - ||
    fail "the extended attributes changed"
getfacl -c attributes | diff acl.before - || fail "the ACL changed"

# No ACL inherited from the folder's default ACL: a file without an ACL
# stays without one, and user nobody may not read it.
mkdir inherit
setfacl -d -m u:65534:rw inherit
printf 'x\r\n' >inherit/plain
setfacl -b inherit/plain
chmod 640 inherit/plain
fix 0 --to lf inherit/plain
holds inherit/plain 'x\n'
! getfattr -n system.posix_acl_access inherit/plain >/dev/null 2>&1 ||
    fail "the folder's default ACL was given to the file: $(getfacl -c inherit/plain)"
[ "$(stat -c %a inherit/plain)" = 640 ] || fail "mode 640 became $(stat -c %a inherit/plain)"

# As root: the trusted and security attributes too; and without CAP_CHOWN
# (as in many containers), another user's file cannot keep its owner: left
# alone with an error, its set-user-ID bit and owner as they were.
if [ "$(id -u)" -eq 0 ]; then
    printf 'x\r\n' >trusted
    setfattr -n trusted.origin -v kept trusted
    setfattr -n security.origin -v kept trusted 2>/dev/null || true
    getfattr -d -m - trusted | grep -v '^# file' >trusted.before
    fix 0 --to lf trusted
    getfattr -d -m - trusted | grep -v '^# file' | diff trusted.before - ||
        fail "the trusted or security attributes changed"
    if command -v setpriv >/dev/null 2>&1; then
        printf 'x\r\n' >given
        chown 65534:65534 given
        chmod 4755 given
        status=0
        setpriv --bounding-set=-chown "$eolfix" --to lf given >stdout 2>stderr || status=$?
        [ "$status" -eq 2 ] || fail "without CAP_CHOWN: status $status: $(cat stderr)"
        grep -q '^eolfix: given: cannot keep its owner' stderr || fail "without CAP_CHOWN: $(cat stderr)"
        [ "$(stat -c %u:%g:%a given)" = 65534:65534:4755 ] || fail "without CAP_CHOWN: $(stat -c %u:%g:%a given)"
        holds given 'x\r\n'
        no_temporaries .
    fi
fi

# Inode flags: no-dump and no-atime kept; an immutable or append-only file
# refused. Only where the file system has them.
printf 'x\r\n' >flagged
if chattr +d +A flagged 2>/dev/null; then
    fix 0 --to lf flagged
    holds flagged 'x\n'
    lsattr -d flagged | cut -d' ' -f1 | grep -q 'd' && lsattr -d flagged | cut -d' ' -f1 | grep -q 'A' ||
        fail "the inode flags were lost: $(lsattr -d flagged)"
    for flag in i a; do
        printf 'x\r\n' >frozen
        if chattr +$flag frozen 2>/dev/null; then
            fix 2 --to lf frozen
            grep -q 'frozen: immutable or append-only' stderr || fail "+$flag: $(cat stderr)"
            chattr -$flag frozen
            holds frozen 'x\r\n'
        fi
    done
else
    echo "inode flags not checked: $(df -T . | tail -n 1 | awk '{print $2}') has none"
fi

# Hard links: every name shows the new text, still one file with both names,
# and no copy of the old text is left. Larger than one block of the program.
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "line %d\r\n", i }' >linked
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "line %d\n", i }' >linked.want
mkdir other
ln linked other/name
chmod 750 linked
inode=$(stat -c %i linked)
fix 0 --to lf linked
cmp linked linked.want && cmp other/name linked.want || fail "a hard link lost the new text"
[ "$(stat -c %i:%h:%a other/name)" = "$inode:2:750" ] ||
    fail "the links were split or the mode changed: $(stat -c %i:%h:%a other/name)"
no_temporaries .
# Both names in one run, on several workers: converted once, no error.
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "line %d\r\n", i }' >linked
fix 0 --to lf -j 4 linked other/name linked
cmp linked linked.want && cmp other/name linked.want || fail "a hard link lost the new text"

# A file in style is not written: same inode, same times.
printf 'x\n' >in-style
touch -d '2001-02-03 04:05:06' in-style
before=$(stat -c '%i %Y %Z' in-style)
fix 0 --to lf in-style
[ "$(stat -c '%i %Y %Z' in-style)" = "$before" ] || fail "a file in style was touched"
echo "mode, owner, extended attributes, ACL and hard links kept"
