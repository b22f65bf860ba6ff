#!/bin/sh
# Soak: 1 GiB that is one line and 1 GiB of empty lines, through a pipe, next
# to 1 MiB of each. The peak resident memory must not grow with the input or
# with the length of a line. Not part of the test suite: it takes a while.
#
# Usage: bench/soak.sh [program]   (default: build/release/eolconv)
# Exit status: 0 when every 1 GiB peak is within slack_kib of its 1 MiB peak.
set -eu
program=${1:-build/release/eolconv}
slack_kib=256
mib=1048576
gib=1073741824
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Feeds <size> bytes of one repeated byte (as tr spells it) to the program with
# <style> and prints "<peak KiB> <output bytes> <status>"; time(1) puts a
# note on a nonzero status before the figure.
run() {
    head -c "$1" /dev/zero | tr '\0' "$2" |
        { /usr/bin/time -f %M -o "$tmp/peak" "$program" "$3" || echo $? >"$tmp/status"; } |
        wc -c >"$tmp/count"
    echo "$(tail -n 1 "$tmp/peak") $(cat "$tmp/count") $(cat "$tmp/status" 2>/dev/null || echo 0)"
    rm -f "$tmp/status"
}

failed=0
printf '%-12s %-6s %12s %12s %14s %7s\n' input style "1 MiB peak" "1 GiB peak" "1 GiB output" status
for style in -dos -unix; do
    for kind in one-line empty-lines; do
        case $kind in
            one-line) byte=x ;;
            empty-lines) byte='\n' ;;
        esac
        set -- $(run $mib "$byte" $style)
        small=$1
        set -- $(run $gib "$byte" $style)
        large=$1 count=$2 status=$3
        printf '%-12s %-6s %9s KiB %9s KiB %14s %7s\n' $kind $style "$small" "$large" "$count" "$status"
        if [ "$large" -gt $((small + slack_kib)) ] || [ "$status" != 255 ]; then
            failed=1
        fi
    done
done
exit $failed
