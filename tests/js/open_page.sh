# Sourced by the browser tests after common.sh: open_page SITE PAGE serves
# the folder SITE on 127.0.0.1 (python3 -m http.server), opens PAGE in
# headless Chromium and writes to $scratch/result what the page sent back
# in a request to /result?TEXT (which the server logs), URL-decoded.
need chromium python3 setsid ps

server=
browser=
# Keeps the test's status for finish. The browser runs in a process group of
# its own, with its helper processes.
stop_page() {
    status=$?
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    if [ -n "$browser" ]; then
        kill -- "-$browser" 2>/dev/null || true
        wait "$browser" 2>/dev/null || true
        # All gone before its profile is removed: they write there as they
        # end. (Those whose parent went are zombies until init reaps them.)
        for _ in $(seq 100); do
            ps -eo pgid=,stat= | awk -v group="$browser" '$1 == group && $2 !~ /^Z/ { found = 1 }
                END { exit !found }' || break
            sleep 0.1
        done
    fi
    server=
    browser=
    return "$status"
}
trap 'stop_page; finish' EXIT

open_page() {
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" >"$scratch/server" 2>&1 &
    server=$!
    port=
    for _ in $(seq 100); do
        port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\).*/\1/p' "$scratch/server")
        [ -z "$port" ] || break
        sleep 0.1
    done
    [ -n "$port" ] || { cat "$scratch/server"; fail "the HTTP server did not start"; }
    rm -rf "$scratch/profile"
    # --no-sandbox: the sandbox cannot start as root, as in a container.
    setsid chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-breakpad \
        --user-data-dir="$scratch/profile" "http://127.0.0.1:$port/$2" \
        >"$scratch/chromium.log" 2>&1 &
    browser=$!
    for _ in $(seq 1200); do
        grep -q 'GET /result?' "$scratch/server" && break
        kill -0 "$browser" 2>/dev/null || { cat "$scratch/chromium.log"; fail "chromium ended before the page reported"; }
        sleep 0.1
    done
    grep -q 'GET /result?' "$scratch/server" ||
        { cat "$scratch/server" "$scratch/chromium.log"; fail "the page reported nothing within 120 s"; }
    sed -n 's,.*"GET /result?\([^ ]*\) HTTP.*,\1,p' "$scratch/server" | head -n 1 |
        python3 -c 'import sys, urllib.parse; sys.stdout.write(urllib.parse.unquote(sys.stdin.read().strip()) + "\n")' \
            >"$scratch/result"
    stop_page
}
