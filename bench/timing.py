"""What bench/run and bench/run_eolfix share: hyperfine called in rounds, the
load rule, peak memory, verdicts against targets and Markdown tables."""

import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MIB = 1 << 20
GIB = 1 << 30
GNU_TIME = "/usr/bin/time"


def log(message):
    print(message, file=sys.stderr, flush=True)


def fail(message):
    log(f"{Path(sys.argv[0]).name}: {message}")
    sys.exit(1)


def q(path):
    """A path as one word of a shell command."""
    return shlex.quote(str(path))


def need(*programs):
    for program in programs:
        if not shutil.which(program):
            fail(f"{program} is missing (Debian: apt-get install {program})")


# --- load ------------------------------------------------------------------

# Under load the programs compared slow unequally (cat more than eolconv,
# which the ratios then flatter): a section timed while other tasks wanted
# the CPUs gives its figures but no verdict. The tests point `proc` at fake
# files.
PROC = Path("/proc")
LOAD_SAMPLES = 5
LOAD_PAUSE = 0.04
LOADED = "loaded, no verdict"


def runnable_besides_reader(proc):
    """procs_running of `proc`/stat, less the task reading it: the kernel
    counts the reader, which is running while it reads."""
    for line in (proc / "stat").read_text().splitlines():
        fields = line.split()
        if fields[:1] == ["procs_running"]:
            return int(fields[1]) - 1
    fail(f"no procs_running in {proc / 'stat'}")
    return 0


def load_sample(proc=PROC, samples=LOAD_SAMPLES, pause=LOAD_PAUSE, wait=time.sleep):
    """The 1-minute load average, and the tasks runnable besides the benchmark
    counted `samples` times `pause` seconds apart, the middle count (the lower
    of two) kept so that one spike or lull does not decide. Taken between
    runs, when this process is the benchmark's only task."""
    counts = []
    for number in range(samples):
        if number:
            wait(pause)
        counts.append(runnable_besides_reader(proc))
    load = float((proc / "loadavg").read_text().split()[0])
    return {"load": load, "runnable": statistics.median_low(counts), "counts": counts}


def section_load(before, after, cpus):
    """A section is loaded when, before or after it, more tasks than the CPUs
    it runs on were runnable besides the benchmark."""
    return {"before": before, "after": after, "cpus": cpus,
            "loaded": max(before["runnable"], after["runnable"]) > cpus}


def fmt_load(section):
    """'load 6.10 → 6.52, runnable 5 → 7 (loaded)'."""
    before, after = section["before"], section["after"]
    return (f"load {before['load']:.2f} → {after['load']:.2f}, runnable "
            f"{before['runnable']} → {after['runnable']}"
            + (" (loaded)" if section["loaded"] else ""))


def load_rule_text(cpus, why):
    return (f"Load is the 1-minute load average and the number of tasks runnable besides the "
            f"benchmark (procs_running of /proc/stat less the benchmark itself, the middle of "
            f"{LOAD_SAMPLES} counts {LOAD_PAUSE * 1000:.0f} ms apart), counted before → after "
            f"each section, outside its timed runs. A section with more runnable tasks than the "
            f"{cpus} CPUs it runs on is loaded: {why}, so its timing targets say \"{LOADED}\", "
            f"unless the quiet sections alone miss them. Memory and system calls are judged "
            f"whatever the load.")


# --- timing ----------------------------------------------------------------


def hyperfine(commands, folder, rounds, runs, prepare=None, shell=True):
    """Times `commands` (name -> (command line, allowed exit statuses)) with
    hyperfine: `rounds` calls of `runs` runs of each command, the order of
    the commands turning from call to call so that a change in the machine's
    speed falls on all of them alike (hyperfine runs one command's runs in a
    row). The first call warms up once (page cache). `prepare` runs before
    every run. Without `shell` the commands run directly (-N, standard input
    /dev/null). Returns name -> {"times": wall seconds of every run, "cpu":
    user + system of each call's mean run}; hyperfine's JSON of each call is
    kept in `folder`."""
    names = list(commands)
    found = {name: {"times": [], "cpu": []} for name in names}
    folder.mkdir(parents=True, exist_ok=True)
    for number in range(rounds):
        shift = number % len(names)
        export = folder / f"round-{number}.json"
        argv = ["hyperfine", "--style", "none", "--ignore-failure", "--runs", str(runs),
                "--warmup", "1" if number == 0 else "0", "--export-json", str(export)]
        argv += [] if shell else ["-N"]
        argv += ["--prepare", prepare] if prepare else []
        for name in names[shift:] + names[:shift]:
            argv += ["--command-name", name, commands[name][0]]
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            fail(f"hyperfine failed: {done.stderr.strip()}")
        for result in json.loads(export.read_text())["results"]:
            name = result["command"]
            wrong = set(result["exit_codes"]) - set(commands[name][1])
            if wrong:
                fail(f"{commands[name][0]}: exit status {sorted(wrong)}, expected "
                     f"{sorted(commands[name][1])}")
            found[name]["times"] += result["times"]
            found[name]["cpu"].append(result["user"] + result["system"])
    return found


def summary(found):
    """Medians and minima of each command's wall times, median CPU, and how
    many runs came out at zero. hyperfine takes its shell's start off each
    run and makes what falls below zero zero: on a busy machine a run of a
    few milliseconds can, which says nothing of the command, so the minimum
    leaves such runs out; a median of zero stops the benchmark."""
    result = {"median": {}, "min": {}, "cpu": {}, "zero": {}}
    for name, f in found.items():
        timed = [t for t in f["times"] if t > 0]
        if len(timed) <= len(f["times"]) // 2:
            fail(f"{name}: most runs took no time once hyperfine took its shell's start off: "
                 f"time more bytes")
        result["median"][name] = statistics.median(f["times"])
        result["min"][name] = min(timed)
        result["cpu"][name] = statistics.median(f["cpu"])
        result["zero"][name] = len(f["times"]) - len(timed)
    return result


def zero_note(cases):
    """A line for the report where runs came out at zero, else nothing."""
    zeros = sum(n for c in cases for n in c["zero"].values())
    return ([f"{zeros} run{'s' if zeros > 1 else ''} came out at zero once hyperfine took its "
             f"shell's start off (left out of the minima): the commands are too short for "
             f"this machine's noise, so the figures are only indicative.", ""] if zeros else [])


def peak_rss_kib(argv, stdin=subprocess.DEVNULL):
    """The peak resident memory of one run of `argv`, by GNU time."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", report.name] + [str(a) for a in argv],
                       stdin=stdin, stdout=subprocess.DEVNULL, check=False)
        return int(report.read().split()[-1])


def system_note(started, extra=""):
    """One line: when, which CPU, how many, the load average then and now."""
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), "unknown CPU")
    version = subprocess.run(["hyperfine", "--version"], stdout=subprocess.PIPE,
                             text=True).stdout.strip()
    return (f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime(started))}: {cpu}, "
            f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.2f} at the end; "
            f"timed by {version}{extra}.")


# --- verdicts and tables ---------------------------------------------------


def judge(text, cases, value, limit, want_low=True, unit="×", timed=True):
    """A target's row (text, verdict, worst case) over `cases` (each with a
    "label" and its section's "load"). A timing target that a loaded section
    takes part in gets no verdict, unless its quiet sections alone miss it:
    more cases can only be worse."""
    def worst(some):
        return (max if want_low else min)(some, key=value, default=None)

    def passes(case):
        return value(case) <= limit if want_low else value(case) >= limit

    cases = list(cases)
    found = worst(cases)
    if found is None:
        return (text, "not measured", "")
    verdict = "met" if passes(found) else "missed"
    quiet = [c for c in cases if not c["load"]["loaded"]]
    if timed and len(quiet) < len(cases):
        found_quiet = worst(quiet)
        if found_quiet and not passes(found_quiet):
            found = found_quiet
        else:
            verdict = LOADED
    where = found["label"] + (", loaded" if timed and found["load"]["loaded"] else "")
    return (text, verdict, f"{value(found):.2f}{unit} ({where})")


def table(head, rows):
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def verdict_table(rows):
    return table(["target", "result", "worst case"], rows)
