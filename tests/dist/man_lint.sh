#!/bin/sh
# man_lint.sh PAGE: the man page renders without a single warning.
. "$(dirname "$0")/common.sh"
need mandoc groff
page=$1
mandoc_status=0
groff_status=0
mandoc -T lint -W warning "$page" >"$scratch/mandoc" 2>&1 || mandoc_status=$?
groff -man -ww -z "$page" >"$scratch/groff" 2>&1 || groff_status=$?
cat "$scratch/mandoc" "$scratch/groff"
[ "$mandoc_status" -eq 0 ] && [ ! -s "$scratch/mandoc" ] || fail "mandoc -T lint found problems"
[ "$groff_status" -eq 0 ] && [ ! -s "$scratch/groff" ] || fail "groff -man -ww found problems"
echo "no warnings from mandoc or groff"
