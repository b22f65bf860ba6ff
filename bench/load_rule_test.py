#!/usr/bin/env python3
"""The load rule of bench/run and bench/run_eolfix (bench/timing.py), on fake
/proc files and made-up timings (no program is run): a section with more tasks
runnable besides the benchmark than the CPUs it runs on keeps its figures but
gives no timing verdict.

Usage: load_rule_test.py SCRATCH_FOLDER
"""

import importlib.machinery
import importlib.util
import sys
import types
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(HERE))
import timing  # noqa: E402

loader = importlib.machinery.SourceFileLoader("bench_run", str(HERE / "run"))
bench = importlib.util.module_from_spec(importlib.util.spec_from_loader("bench_run", loader))
loader.exec_module(bench)

CPUS = 3
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def write_proc(folder, procs_running, load):
    """/proc/stat and /proc/loadavg as the kernel writes them; procs_running
    counts the task reading, as the real one does."""
    (folder / "stat").write_text(
        "cpu  4705 356 584 3699176 23 23 0 0 0 0\n"
        "cpu0 1393280 32966 572056 13343292 6130 0 17875 0 0 0\n"
        "intr 1462898 0 0 0\nctxt 115315\nbtime 769041601\nprocesses 86031\n"
        f"procs_running {procs_running}\nprocs_blocked 0\nsoftirq 1 0 0 0 0 0 0 0 0 0 0\n")
    (folder / "loadavg").write_text(f"{load:.2f} 0.40 0.30 {procs_running}/214 16479\n")


def sample(folder, counts, load=0.5):
    """load_sample over fake files showing procs_running `counts`, one per read."""
    folder.mkdir(parents=True, exist_ok=True)
    left = list(counts)
    write_proc(folder, left.pop(0), load)
    return timing.load_sample(folder, samples=len(counts), pause=0,
                             wait=lambda _: write_proc(folder, left.pop(0), load))


def section(scratch, before, after):
    return timing.section_load(sample(scratch / "before", [before] * 5, 1.5),
                              sample(scratch / "after", [after] * 5, 2.5), CPUS)


def test_threshold(scratch):
    """One runnable task per CPU besides the reader is still quiet; one more,
    before or after, is loaded."""
    for before, after, loaded in ((1, 1, False), (4, 4, False), (5, 4, True), (4, 5, True),
                                  (9, 9, True)):
        got = section(scratch, before, after)
        check(got["loaded"] == loaded,
              f"procs_running {before} → {after} on {CPUS} CPUs: loaded {got['loaded']}")
        check((got["before"]["runnable"], got["after"]["runnable"]) == (before - 1, after - 1),
              f"procs_running {before} → {after}: runnable {got['before']['runnable']} → "
              f"{got['after']['runnable']}, the reader not taken off")


def test_spikes(scratch):
    """One sample out of five, first, last or between, does not decide, either way."""
    for counts, runnable in (([12, 4, 4, 4, 4], 3), ([9, 9, 1, 9, 9], 8),
                             ([6, 6, 2, 6, 1], 5)):
        got = sample(scratch / "spike", counts)["runnable"]
        check(got == runnable, f"samples {counts}: runnable {got}, expected {runnable}")


def case(shape, style, ratio, load):
    """A case as bench/run records it: cat takes 1 s, eolconv `ratio` s."""
    names = ["cat", "eolconv", "reference", "pipe:cat", "pipe:eolconv", "pipe2:cat",
             "pipe2:eolconv", "file:cat", "file:eolconv"]
    times = {name: [1.0] for name in names}
    times["eolconv"] = [ratio]
    times["reference"] = [40.0]
    return {"shape": shape, "style": style, "label": f"{shape} {style}", "times": times,
            "median": {name: t[0] for name, t in times.items()},
            "min": {name: t[0] for name, t in times.items()},
            "cpu": {name: 0.1 for name in names}, "zero": {name: 0 for name in names},
            "split": None, "rss_kib": 1500,
            "syscalls": {"eolconv": 8000, "cat": 16000}, "load": load}


def verdicts(results, startup):
    """The report's text and its verdict rows: target → (result, worst case)."""
    args = types.SimpleNamespace(rounds=5, runs=1, cpus="5,6,7", baseline=None, small_runs=1000,
                                 size=256 * bench.MIB,
                                 shapes=sorted({r["shape"] for r in results}),
                                 styles=sorted({r["style"] for r in results}))
    small = {"a 1 KiB file": {"cat": 5000.0, "eolconv": 3900.0},
             "empty input": {"cat": 5000.0, "eolconv": 3800.0}}
    text = bench.report(args, results, [], small, {"start-up": startup}, [], "then, here.",
                        256 * 1024)
    table = text[text.index("| target | result | worst case |"):].splitlines()[2:]
    rows = {}
    for line in table:
        cells = [cell.strip() for cell in line.strip("|").split(" | ")]
        rows[cells[0]] = (cells[1], cells[2])
    return text, rows


LF_TO_CRLF = "LF to CR LF: eolconv ≤ 1.4 × cat"
CRLF_TO_LF = "CR LF to LF: eolconv ≤ 1.25 × cat"
CONVERTING = "converting, lines of ordinary length: eolconv ≤ 2.5 × cat"
SYSCALLS = "system calls per GiB ≤ 2 × (GiB / 256 KiB) + 16 = 8208"
RSS = "peak RSS ≤ 2 MiB in every case"
STARTUP = "one run on a 1 KiB file: eolconv ≤ 0.8 × cat"


def test_report(scratch):
    quiet = section(scratch, 4, 4)
    loaded = section(scratch, 6, 4)
    expected_rows = (
        ("all quiet", [case("lf", "-dos", 1.2, quiet), case("crlf", "-unix", 1.1, quiet)], quiet,
         {LF_TO_CRLF: ("met", "1.20× (lf -dos)"), CRLF_TO_LF: ("met", "1.10× (crlf -unix)"),
          CONVERTING: ("met", "1.20× (lf -dos)"), STARTUP: ("met", "0.78×")}),
        ("LF to CR LF loaded", [case("lf", "-dos", 1.2, loaded), case("crlf", "-unix", 1.1, quiet)],
         quiet,
         {LF_TO_CRLF: (timing.LOADED, "1.20× (lf -dos, loaded)"),
          CRLF_TO_LF: ("met", "1.10× (crlf -unix)"),
          CONVERTING: (timing.LOADED, "1.20× (lf -dos, loaded)"),
          SYSCALLS: ("met", "8000.00 (lf -dos)"), RSS: ("met", "1.46 MiB at most"),
          STARTUP: ("met", "0.78×")}),
        # A quiet miss stands, whatever a loaded section shows; a quiet meet
        # beside a loaded section is no verdict.
        ("quiet miss beside a loaded meet",
         [case("crlf", "-unix", 1.3, quiet), case("include-crlf", "-unix", 1.0, loaded)], quiet,
         {CRLF_TO_LF: ("missed", "1.30× (crlf -unix)"),
          CONVERTING: (timing.LOADED, "1.30× (crlf -unix)")}),
        ("start-up loaded", [case("lf", "-dos", 1.2, quiet)], loaded,
         {LF_TO_CRLF: ("met", "1.20× (lf -dos)"), STARTUP: (timing.LOADED, "0.78×")}),
    )
    for name, results, startup, expected in expected_rows:
        text, rows = verdicts(results, startup)
        for target, want in expected.items():
            check(rows.get(target) == want,
                  f"{name}: {target}: {rows.get(target)}, expected {want}")
        if name == "all quiet":
            unjudged = [target for target, got in rows.items() if got[0] == timing.LOADED]
            check(not unjudged and "loaded)" not in text,
                  f"{name}: no verdict for {unjudged}, or a section shown loaded")
        # The figures of each section, loaded or not, are printed with it.
        for r in results:
            figures = timing.fmt_load(r["load"])
            check(f"| {r['shape']} | {r['style']} | {figures} |" in text,
                  f"{name}: {r['shape']} {r['style']} printed without '{figures}'")
        check(timing.fmt_load(startup) in text, f"{name}: start-up printed without its load")
    check(timing.fmt_load(loaded) == "load 1.50 → 2.50, runnable 5 → 3 (loaded)",
          f"the load of a loaded section reads '{timing.fmt_load(loaded)}'")


def main():
    scratch = Path(sys.argv[1])
    for test in (test_threshold, test_spikes, test_report):
        test(scratch)
    for failure in failures:
        print(f"FAIL: {failure}")
    if not failures:
        print("load rule: quiet sections judged, loaded ones not")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
