#!/bin/sh
# wine_start.sh EXE ARGS...: runs EXE under wine with this shell's standard
# input, output and error. wine at times ends a start with status 1 before
# the program runs, printing nothing; eolconv has no status 1, so such a start
# is run again, at most three times in all, each one noted in the file
# $WINE_RESTARTS. Whatever a failed start did print stays in the output.
for attempt in 1 2 3; do
    status=0
    wine "$@" || status=$?
    [ "$status" -eq 1 ] || exit "$status"
    echo "wine ended start $attempt of $* with status 1" >>"$WINE_RESTARTS"
done
exit 1
