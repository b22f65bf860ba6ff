#!/bin/sh
# version_test.sh VERSION SOURCE MAN_PAGE: the version in the README's
# examples and in the man page is project(VERSION), the one place it is set.
. "$(dirname "$0")/common.sh"
version=$1
readme=$2/README.md
page=$3
grep -oE 'eolconv[_-][0-9]+(\.[0-9]+)+' "$readme" >"$scratch/named" || fail "no versioned package name in $readme"
if grep -vxE "eolconv[_-]$(echo "$version" | sed 's/\./\\./g')" "$scratch/named"; then
    fail "$readme names another version than $version"
fi
grep -q "^\.TH EOLCONV 1 [0-9-]* \"eolconv $version\"" "$page" || fail "$page is not of version $version"
echo "README and man page name version $version"
