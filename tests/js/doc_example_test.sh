#!/bin/sh
# doc_example_test.sh PACKAGE FILE...: runs each JavaScript example marked
# `<!-- example: js -->` in the FILEs (the README must hold one) against the
# package folder, installed as node_modules/eolconv. A line `EXPR; // → VALUE`
# must give VALUE (compared with assert.deepStrictEqual).
. "$(dirname "$0")/../dist/common.sh"
need node
package=$(cd "$1" && pwd)
shift
mkdir -p "$scratch/app/node_modules"
ln -s "$package" "$scratch/app/node_modules/eolconv"
for file in "$@"; do
    [ -f "$file" ] || continue
    # The code block after each mark, as numbered examples.
    awk -v out="$scratch/app/example" '
        /<!-- example: js -->/ { marked = 1; next }
        marked && /^```js$/ { n++; inside = 1; marked = 0; next }
        inside && /^```$/ { inside = 0; next }
        inside { print > (out "-" n ".js") }
    ' "$file"
    found=$(find "$scratch/app" -maxdepth 1 -name 'example-*.js' | sort)
    case $(basename "$file") in
    README.md) [ -n "$found" ] || fail "$file has no JavaScript example" ;;
    esac
    for example in $found; do
        {
            echo 'import assert from "node:assert/strict";'
            sed 's|^\(.*\); *// → \(.*\)$|assert.deepStrictEqual(\1, \2);|' "$example"
        } >"${example%.js}.mjs"
        grep -q 'assert.deepStrictEqual' "${example%.js}.mjs" || fail "an example of $file checks nothing"
        (cd "$scratch/app" && node "${example%.js}.mjs") || fail "the example of $file failed"
        echo "ran the example of $file ($(grep -c 'assert.deepStrictEqual' "${example%.js}.mjs") results)"
        rm "$example" "${example%.js}.mjs"
    done
done
