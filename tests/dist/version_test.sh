#!/bin/sh
# version_test.sh VERSION SOURCE MAN_PAGE: the version in the README's
# examples, in the man page and in debian/changelog is project(VERSION), the
# one place it is set, and the changelog's date is the release date.
. "$(dirname "$0")/common.sh"
version=$1
readme=$2/README.md
page=$3
grep -oE 'eolconv[_-][0-9]+(\.[0-9]+)+' "$readme" >"$scratch/named" || fail "no versioned package name in $readme"
if grep -vxE "eolconv[_-]$(echo "$version" | sed 's/\./\\./g')" "$scratch/named"; then
    fail "$readme names another version than $version"
fi
grep -q "^\.TH EOLCONV 1 [0-9-]* \"eolconv $version\"" "$page" || fail "$page is not of version $version"
changelog=$2/debian/changelog
head -n 1 "$changelog" | grep -q "^eolconv ($version-[0-9]*) " ||
    fail "$changelog does not start with version $version"
# The man page carries the release date of cmake/packaging.cmake; the package
# build takes its SOURCE_DATE_EPOCH from the changelog's first date.
date=$(sed -n 's/^\.TH EOLCONV 1 \([0-9-]*\) .*/\1/p' "$page")
first=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
[ "$(date -u -d "$first" +%F)" = "$date" ] && [ "$(date -u -d "$first" +%T)" = 00:00:00 ] ||
    fail "$changelog is dated $first, not $date"
echo "README, man page and debian/changelog name version $version of $date"
