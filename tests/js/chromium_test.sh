#!/bin/sh
# chromium_test.sh PACKAGE: headless Chromium loads the package from a local
# HTTP server and converts with both of its modules (tests/js/browser.html).
. "$(dirname "$0")/../dist/common.sh"
. "$(dirname "$0")/open_page.sh"
package=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir "$scratch/site"
cp "$package"/* "$here/browser.html" "$scratch/site/"
open_page "$scratch/site" browser.html
cat "$scratch/result"
for kernel in simd128 scalar; do
    printf '%s "one\\r\\ntwo\\r\\n\\ud800three\\r\\n" 97,10,98,10 "a\\rb\\r" 120,13,10,121,13,10 true\n' "$kernel"
done >"$scratch/expected"
cmp -s "$scratch/result" "$scratch/expected" || { cat "$scratch/expected"; fail "the page did not convert as expected"; }
