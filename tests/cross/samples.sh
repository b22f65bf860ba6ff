#!/bin/sh
# samples.sh COMMAND...: runs the program (COMMAND: the emulator's command
# line and the cross-built program) on a few inputs and checks its output and
# status. The one test of the program itself where the emulator cannot run
# cli_tests, and a quick one where it can.
. "$(dirname "$0")/common.sh"

printf 'one\r\ntwo\r\nthree\r\n' >"$scratch/sample.dos"
printf 'one\rtwo\rthree\r' >"$scratch/sample.mac"
expect_run 255 "$scratch/sample.dos" "$@" <"$scratch/sample"
expect_run 255 "$scratch/sample.mac" "$@" -MAC <"$scratch/sample"
expect_run 255 "$scratch/sample.unix" "$@" -unix <"$scratch/sample"
expect_run 26 "$scratch/sample-sub.mac" "$@" -mac <"$scratch/sample-sub"

# NUL and bytes above 0x7F pass unchanged.
printf 'a\000\200\377\r\n\376' >"$scratch/high"
printf 'a\000\200\377\n\376' >"$scratch/high.unix"
expect_run 255 "$scratch/high.unix" "$@" -unix <"$scratch/high"

# Many blocks of lines of every length up to 100 bytes, so that terminators
# fall at every offset of a machine word and a vector.
awk 'BEGIN { for (i = 0; i < 20000; i++) { s = ""; for (j = 0; j < i % 101; j++) s = s "x"; print s } }' \
    >"$scratch/lines.unix"
sed 's/$/\r/' "$scratch/lines.unix" >"$scratch/lines.dos"
tr '\n' '\r' <"$scratch/lines.unix" >"$scratch/lines.mac"
expect_run 255 "$scratch/lines.unix" "$@" -unix <"$scratch/lines.dos"
expect_run 255 "$scratch/lines.dos" "$@" -dos <"$scratch/lines.mac"
expect_run 255 "$scratch/lines.mac" "$@" -mac <"$scratch/lines.unix"
echo "$* gave the expected output for every sample"
