#!/usr/bin/env python3
"""timing.hyperfine, the one way bench/run and bench/run_eolfix time, with
commands that only write down their turn: each call times every command the
runs asked, after the prepare command each time, the order of the commands
turning from call to call; a command that ends with a status it may not end
with stops the benchmark, so that a program that fails is never timed as fast.

Usage: hyperfine_test.py SCRATCH_FOLDER
"""

import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(HERE))
import timing  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def test_rounds(scratch):
    turns = scratch / "turns"
    # Without hyperfine's shell (-N), which takes seconds to measure its own start.
    commands = {name: (f"sh -c 'echo {name} >> {turns}'", [0]) for name in ("a", "b", "c")}
    found = timing.hyperfine(commands, scratch / "rounds", 2, 2,
                             prepare=f"sh -c 'echo p >> {turns}'", shell=False)
    for name, result in found.items():
        check(len(result["times"]) == 4 and len(result["cpu"]) == 2,
              f"{name}: {len(result['times'])} times and {len(result['cpu'])} CPU figures from 2 "
              "calls of 2 runs, expected 4 and 2")
    written = turns.read_text().split()
    check(all(before == "p" for before in written[0::2]),
          f"a run without the prepare command before it: {written}")
    ran = written[1::2]
    # The first call warms each command up once.
    expected = ["a"] * 3 + ["b"] * 3 + ["c"] * 3 + ["b", "b", "c", "c", "a", "a"]
    check(ran == expected, f"commands ran in the order {ran}, expected {expected}")


def test_status(scratch):
    """Run in a child, as the benchmark stops with status 1."""
    for allowed, stops in (([0], True), ([0, 3], False)):
        done = subprocess.run(
            [sys.executable, "-c",
             f"import sys; sys.path.insert(0, {str(HERE)!r}); import timing; from pathlib import "
             f"Path; timing.hyperfine({{'three': ('sh -c \"exit 3\"', {allowed})}}, "
             f"Path({str(scratch / 'status')!r}), 1, 1, shell=False)"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if stops:
            check(done.returncode == 1 and "exit status [3], expected [0]" in done.stdout,
                  f"status 3 where only 0 may be: exit {done.returncode}, said {done.stdout!r}")
        else:
            check(done.returncode == 0, f"status 3 where 0 and 3 may be: exit {done.returncode}, "
                  f"said {done.stdout!r}")


def main():
    scratch = Path(sys.argv[1])
    for test in (test_rounds, test_status):
        test(scratch)
    for failure in failures:
        print(f"FAIL: {failure}")
    if not failures:
        print("hyperfine rounds: every run prepared, order turning, statuses checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
