#!/bin/sh
# chromium_test.sh PACKAGE: headless Chromium loads the package from a local
# HTTP server (python3 -m http.server on 127.0.0.1) and converts with both of
# its modules (tests/js/browser.html).
. "$(dirname "$0")/../dist/common.sh"
need chromium python3
package=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir "$scratch/site"
cp "$package"/* "$here/browser.html" "$scratch/site/"

python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$scratch/site" >"$scratch/server" 2>&1 &
server=$!
# Keeps the test's status for finish.
stop_server() {
    status=$?
    kill "$server" 2>/dev/null || true
    return "$status"
}
trap 'stop_server; finish' EXIT
port=
for _ in $(seq 50); do
    port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\).*/\1/p' "$scratch/server")
    [ -z "$port" ] || break
    sleep 0.1
done
[ -n "$port" ] || { cat "$scratch/server"; fail "the HTTP server did not start"; }

# --no-sandbox: the sandbox cannot start as root, as in a container.
timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$scratch/profile" --virtual-time-budget=20000 \
    --dump-dom "http://127.0.0.1:$port/browser.html" >"$scratch/dom" 2>"$scratch/chromium.log" ||
    { cat "$scratch/chromium.log"; fail "chromium failed"; }
sed -n '/<pre id="result">/,/<\/pre>/p' "$scratch/dom" |
    sed 's/.*<pre id="result">//; s,</pre>.*,,; s/&quot;/"/g' >"$scratch/result"
cat "$scratch/result"
for kernel in simd128 scalar; do
    printf '%s "one\\r\\ntwo\\r\\n\\ud800three\\r\\n" 97,10,98,10 "a\\rb\\r" 120,13,10,121,13,10\n' "$kernel"
done >"$scratch/expected"
cmp -s "$scratch/result" "$scratch/expected" || { cat "$scratch/expected"; fail "the page did not convert as expected"; }
