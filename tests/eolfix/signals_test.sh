#!/bin/sh
# Signals and limits. SIGINT, SIGTERM and SIGHUP in the middle of a run, a
# reader that goes away (SIGPIPE), a file size limit (SIGXFSZ): eolfix starts
# no new file, finishes those under way, leaves no temporary, says so in one
# line and ends with the signal's status. Few open files: every file is
# converted all the same. Little memory: an error, not an abort.
. "$(dirname "$0")/lib.sh"
need strace ps
cd "$scratch"

# A tree of many small files, in its old (CR LF) and new (LF) forms.
mkdir old
i=0
while [ $i -lt 600 ]; do
    mkdir -p "old/d$((i % 20))"
    printf 'file %d\r\nline\r\n' $i >"old/d$((i % 20))/f$i"
    i=$((i + 1))
done
(cd old && find . -type f -exec md5sum {} + | sort -k2) >old.sums
cp -a old new
find new -type f -exec sed -i 's/\r$//' {} +
(cd new && find . -type f -exec md5sum {} + | sort -k2) >new.sums

# whole_tree WHAT: each file of tree holds its old or its new text, and no
# temporary is left.
whole_tree() {
    no_temporaries tree
    (cd tree && find . -type f -exec md5sum {} + | sort -k2) >tree.sums
    awk 'FILENAME == "old.sums" { old[$2] = $1; next }
         FILENAME == "new.sums" { new[$2] = $1; next }
         $1 != old[$2] && $1 != new[$2] { print "broken: " $2; bad = 1 }
         END { exit bad }' old.sums new.sums tree.sums || fail "$1 left a file broken"
}

# Each signal, once the run has shown a converted file: the run ends with
# the signal's status and one line.
for case in INT:2 TERM:15 HUP:1; do
    signal=${case%:*}
    rm -rf tree stdout
    cp -a old tree
    # Each flush held up (5 ms), so that the run is surely under way when
    # the signal comes; strace ends as its child ended.
    # A background job starts with SIGINT ignored, which eolfix keeps (as it
    # keeps SIGHUP ignored under nohup): here it is not.
    ASAN_OPTIONS=detect_leaks=0 env --default-signal=INT,HUP strace -f -qq -o /dev/null \
        -e trace=fsync -e inject=fsync:delay_exit=5000 "$eolfix" --to lf -j 2 tree >stdout 2>stderr &
    pid=$!
    tries=0
    until [ -s stdout ] || ! kill -0 $pid 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -lt 2000 ] || fail "SIG$signal: the run showed nothing"
        sleep 0.01
    done
    kill -"$signal" "$(ps -o pid= --ppid $pid)" 2>/dev/null || true
    status=0
    wait $pid || status=$?
    if [ "$status" -eq 0 ]; then
        echo "SIG$signal came after the run ended: not checked"
        continue
    fi
    want=$((128 + ${case#*:}))
    [ "$status" -eq "$want" ] || fail "SIG$signal: status $status, not $want: $(cat stderr)"
    [ "$(wc -l <stderr)" -eq 1 ] && grep -q "^eolfix: stopped by SIG$signal;" stderr ||
        fail "SIG$signal: not one line: $(cat stderr)"
    whole_tree "SIG$signal"
    cmp -s tree.sums old.sums && fail "SIG$signal: nothing was converted before it"
    cmp -s tree.sums new.sums && fail "SIG$signal: everything was converted after it"
done
echo "SIGINT, SIGTERM and SIGHUP: stopped with every file whole"

# Under nohup, SIGHUP is ignored, and stays so: the run goes on to its end.
rm -rf tree
cp -a old tree
rm -f stdout
ASAN_OPTIONS=detect_leaks=0 nohup strace -f -qq -o /dev/null -e trace=fsync \
    -e inject=fsync:delay_exit=5000 "$eolfix" --to lf -j 2 tree >stdout 2>stderr &
pid=$!
tries=0
until [ -s stdout ] || ! kill -0 $pid 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 2000 ] || fail "under nohup: the run showed nothing"
    sleep 0.01
done
kill -HUP "$(ps -o pid= --ppid $pid)" 2>/dev/null || true
wait $pid || fail "under nohup, SIGHUP stopped the run: $(cat stderr)"
(cd tree && find . -type f -exec md5sum {} + | sort -k2) | cmp -s - new.sums ||
    fail "under nohup, not every file was converted"
echo "under nohup, SIGHUP ignored: every file converted"

# A reader that stops after one line: SIGPIPE.
rm -rf tree
cp -a old tree
{
    status=0
    "$eolfix" --to lf -j 2 tree 2>stderr || status=$?
    echo $status >status
} | head -n 1 >/dev/null
[ "$(cat status)" -eq 141 ] || fail "SIGPIPE: status $(cat status): $(cat stderr)"
grep -q '^eolfix: stopped by SIGPIPE;' stderr || fail "SIGPIPE: $(cat stderr)"
whole_tree SIGPIPE
echo "SIGPIPE: stopped with every file whole"

# A file size limit below a file's new size: SIGXFSZ. The file is left as it
# was, with an error, and the run stops.
rm -rf tree
mkdir tree
awk 'BEGIN { for (i = 0; i < 4000; i++) printf "line %d\n", i }' >tree/big
cp tree/big big.before
status=0
(ulimit -f 64 && exec "$eolfix" --to crlf tree) >stdout 2>stderr || status=$?
[ "$status" -eq 153 ] || fail "SIGXFSZ: status $status: $(cat stderr)"
grep -q '^eolfix: tree/big: cannot write: File too large' stderr || fail "SIGXFSZ: $(cat stderr)"
grep -q '^eolfix: stopped by SIGXFSZ;' stderr || fail "SIGXFSZ: $(cat stderr)"
cmp tree/big big.before || fail "SIGXFSZ: the file changed"
no_temporaries tree
echo "SIGXFSZ: the file left as it was"

# Few open files: fewer jobs, every file converted.
rm -rf tree
cp -a old tree
(ulimit -n 20 && exec "$eolfix" --to lf -j 8 -q tree) >stdout 2>stderr ||
    fail "with 20 open files: $(head -n 3 stderr)"
(cd tree && find . -type f -exec md5sum {} + | sort -k2) | cmp -s - new.sums ||
    fail "with 20 open files, not every file was converted"
echo "with 20 open files, every file converted"

# Little memory: each file converted or an error, no abort; at some limits
# threads cannot be had, at others their buffers. A build with sanitizers
# cannot start at all under such limits: not checked there.
rm -rf tree
mkdir tree
if (ulimit -v 40000 && exec "$eolfix" --version) >/dev/null 2>&1; then
    for limit in 8000 20000 40000; do
        printf 'x\r\n' >tree/a
        printf 'x\r\n' >tree/b
        status=0
        (ulimit -v $limit && exec "$eolfix" --to lf -j 8 tree) >stdout 2>stderr || status=$?
        [ "$status" -eq 0 ] || { [ "$status" -eq 2 ] && ! grep -qv 'out of memory; left as it is$' stderr; } ||
            fail "within $limit KiB: status $status: $(cat stderr)"
        no_temporaries tree
    done
    echo "little memory: no abort"
else
    echo "little memory: not checked, this build cannot start within 40 MB"
fi
