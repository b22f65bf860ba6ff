#!/bin/sh
# doc_example_test.sh PACKAGE FILE...: runs the examples of the FILEs as
# pasted, against the package folder PACKAGE: each code block after a mark
# `<!-- example: js -->` as an ES module in Node, `<!-- example: cjs -->` as
# CommonJS in Node (both with the package as node_modules/eolconv), and
# `<!-- example: browser -->` (a page) in headless Chromium, served beside a
# copy of the package in eolconv/. A line `EXPR; // → VALUE` must give VALUE
# (deep equality), and each example must check at least one. Each runs beside
# in.txt and notes.txt holding "one\r\ntwo\rthree\n"; an out.txt it writes
# must hold that in CR LF. Every FILE named README.md must hold an example.
. "$(dirname "$0")/../dist/common.sh"
need node
package=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$scratch/app/node_modules" "$scratch/site"
ln -s "$package" "$scratch/app/node_modules/eolconv"
cp -R "$package" "$scratch/site/eolconv"
printf 'one\r\ntwo\rthree\n' >"$scratch/fixture"
printf 'one\r\ntwo\r\nthree\r\n' >"$scratch/fixture.dos"
cp "$scratch/fixture" "$scratch/site/notes.txt"
browser_ready=

for file in "$@"; do
    [ -f "$file" ] || fail "no file $file"
    rm -rf "$scratch/examples"
    mkdir "$scratch/examples"
    # The code block after each mark, as numbered files named for its kind.
    awk -v out="$scratch/examples/example" '
        /<!-- example: (js|cjs|browser) -->/ { kind = $0; sub(/.*<!-- example: /, "", kind); sub(/ -->.*/, "", kind); next }
        kind != "" && /^```(js|html)$/ { n++; name = sprintf("%s-%02d.%s", out, n, kind); inside = 1; next }
        inside && /^```$/ { inside = 0; kind = ""; next }
        inside { print > name }
    ' "$file"
    found=$(find "$scratch/examples" -type f | sort)
    case $(basename "$file") in
    README.md) [ -n "$found" ] || fail "$file has no JavaScript example" ;;
    esac
    for example in $found; do
        checks=$(grep -c '; *// → ' "$example" || true)
        [ "$checks" -gt 0 ] || fail "an example of $file checks nothing: $example"
        case $example in
        *.js | *.cjs)
            if [ "${example##*.}" = js ]; then
                script=$scratch/app/example.mjs
                echo 'import assert from "node:assert/strict";' >"$script"
            else
                script=$scratch/app/example.cjs
                echo 'const assert = require("node:assert/strict");' >"$script"
            fi
            sed 's|^\( *\)\(.*\); *// → \(.*\)$|\1assert.deepStrictEqual(\2, \3);|' "$example" >>"$script"
            cp "$scratch/fixture" "$scratch/app/in.txt"
            rm -f "$scratch/app/out.txt"
            (cd "$scratch/app" && node "$script") || { cat -n "$script"; fail "an example of $file failed"; }
            [ ! -e "$scratch/app/out.txt" ] || cmp "$scratch/app/out.txt" "$scratch/fixture.dos" ||
                fail "an example of $file wrote another out.txt"
            rm "$script"
            ;;
        *.browser)
            [ -n "$browser_ready" ] || { . "$here/open_page.sh"; browser_ready=1; }
            {
                sed "s/@CHECKS@/$checks/" "$here/doc_check.html"
                sed 's|^\( *\)\(.*\); *// → \(.*\)$|\1check(\2, \3);|' "$example"
            } >"$scratch/site/page.html"
            open_page "$scratch/site" page.html
            yes ok | head -n "$checks" | cmp -s - "$scratch/result" ||
                { cat -n "$scratch/site/page.html" "$scratch/result"; fail "an example of $file failed in chromium"; }
            ;;
        esac
        echo "ran an example of $file ($(basename "$example"), checking $checks)"
    done
done
