#!/bin/sh
# What a converted file keeps: its mode bits, owner and group, extended
# attributes and ACL, every one of its hard links; and that a file only read
# keeps its times.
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
