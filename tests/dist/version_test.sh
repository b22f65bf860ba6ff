#!/bin/sh
# version_test.sh VERSION SOURCE MAN_PAGE: the version in the package names
# of the README and the documents, in the man page and in debian/changelog is
# project(VERSION), the one place it is set, and the changelog's date is the
# release date.
. "$(dirname "$0")/common.sh"
version=$1
page=$3
named='eolconv[_-][0-9]+(\.[0-9]+)+'
# The README's install commands and the release's file list name packages.
for doc in README.md docs/packaging.md; do
    grep -qE "$named" "$2/$doc" || fail "no versioned package name in $doc"
done
for doc in "$2"/README.md "$2"/docs/*.md "$2"/bench/README.md; do
    if grep -oE "$named" "$doc" | grep -vxE "eolconv[_-]$(echo "$version" | sed 's/\./\\./g')"; then
        fail "$doc names another version than $version"
    fi
done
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
echo "README, docs, man page and debian/changelog name version $version of $date"
