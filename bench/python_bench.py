#!/usr/bin/env python3
"""Throughput of the Python module eolconv against what Python does alone.

For every corpus (written by eolconv-corpus, the same bytes on every machine)
and style, times, interleaved round by round:

  convert_into   eolconv.convert_into(data, out, style) into a reused buffer
  copy_into      memoryview(out)[:n] = data into the same buffer: the copy it
                 is weighed against
  convert        eolconv.convert(data, style): a new bytes object
  copy           bytes(memoryview(data)): a new bytes object, copied
  replace        the chain data.replace(b"\\r\\n", b"\\n").replace(b"\\r", b"\\n")
                 (then .replace(b"\\n", b"\\r\\n") for dos, or to b"\\r" for mac)
  textio         io.TextIOWrapper(newline=None) reading the bytes as Latin-1,
                 and for dos and mac writing them back through one with that
                 newline
  convert_str    eolconv.convert on the corpus as a str (UTF-8 decoded where
                 it is, Latin-1 otherwise), beside
  replace_str    the same replace chain on that str

and prints the minimum and median of the rounds (the calls into a reused
buffer in rounds of their own, before those that make new objects, each
group's order turning from round to round) in MB/s of input, with the
ratios of their times: convert_into to copy_into and convert to copy. replace and textio
are for information: they do not stop at a SUB (the corpora have none) and
textio decodes the text. Every result is first checked against convert's.

    bench/python_bench.py                      # 256 MiB corpora, 5 rounds
    bench/python_bench.py --size 4 --rounds 2  # a quick look

Needs the benchmark programs (cmake --workflow --preset bench) and the module:
build/bench/python when the bench preset built it, else --module-path, else
one installed with pip.
"""

import argparse
import io
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
SHAPES = ["crlf", "lf", "cr", "mixed", "binary", "oneline", "short", "utf8cr"]
STYLES = ["dos", "mac", "unix"]
TERMINATORS = {"dos": "\r\n", "mac": "\r", "unix": "\n"}


def replace_chain(data, style):
    cr, lf = (b"\r", b"\n") if isinstance(data, bytes) else ("\r", "\n")
    unix = data.replace(cr + lf, lf).replace(cr, lf)
    if style == "unix":
        return unix
    return unix.replace(lf, cr + lf if style == "dos" else cr)


def text_io(data, style):
    text = io.TextIOWrapper(io.BytesIO(data), encoding="latin-1", newline=None).read()
    if style == "unix":
        return text.encode("latin-1")
    out = io.BytesIO()
    writer = io.TextIOWrapper(out, encoding="latin-1", newline=TERMINATORS[style])
    writer.write(text)
    writer.flush()
    return out.getvalue()


def methods(eolconv, data, text, style):
    """name -> a call giving its result (the copies' are not checked)."""
    out = bytearray(2 * len(data) if style == "dos" else len(data))

    def convert_into():
        n = eolconv.convert_into(data, out, style)
        return memoryview(out)[:n]

    def copy_into():
        memoryview(out)[:len(data)] = data

    return {
        "convert_into": convert_into,
        "copy_into": copy_into,
        "convert": lambda: eolconv.convert(data, style),
        "copy": lambda: bytes(memoryview(data)),
        "replace": lambda: replace_chain(data, style),
        "textio": lambda: text_io(data, style),
        "convert_str": lambda: eolconv.convert(text, style),
        "replace_str": lambda: replace_chain(text, style),
    }


def corpus(program, shape, size):
    return subprocess.run([str(program), shape, str(size), "-"], stdout=subprocess.PIPE,
                          check=True).stdout


def repeated(text, size):
    return (text * (size // len(text) + 1))[:size]


def as_text(data, shape):
    return data.decode("utf-8", "surrogateescape") if shape == "utf8cr" else data.decode("latin-1")


def check(calls, data, text, style, eolconv):
    want = eolconv.convert(data, style)
    want_text = eolconv.convert(text, style)
    for name, call in calls.items():
        if name.startswith("copy"):
            continue
        got = call()
        expected = want_text if name.endswith("_str") else want
        if (got if isinstance(got, str) else bytes(got)) != expected:
            sys.exit(f"python_bench: {name} gives other output than convert ({style})")


# The calls into a reused buffer are timed apart from those that make new
# objects: freeing a few hundred MiB leaves the next call, whichever it is,
# slower (on this machine up to twice), which would be charged to whatever
# comes first in a round. Within each group the order turns round by round.
REUSED = ("convert_into", "copy_into")


def time_rounds(calls, rounds):
    times = {name: [] for name in calls}
    groups = [[n for n in calls if n in REUSED], [n for n in calls if n not in REUSED]]
    for group in groups:
        for number in range(rounds):
            turn = number % len(group)
            for name in group[turn:] + group[:turn]:
                start = time.perf_counter()
                calls[name]()
                times[name].append(time.perf_counter() - start)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=256, help="corpus size in MiB (default 256)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds per corpus (default 5)")
    parser.add_argument("--corpus", nargs="+", choices=SHAPES, default=SHAPES)
    parser.add_argument("--style", nargs="+", choices=STYLES, default=STYLES)
    parser.add_argument("--only", nargs="+", choices=list(methods(None, b"", "", "unix")),
                        help="time these methods alone (the ratios need both of their pair)")
    parser.add_argument("--file", nargs="+", type=Path, default=[],
                        help="real text to time too, repeated to size (such as the header "
                             "corpora bench/run writes in build/bench/corpus)")
    parser.add_argument("--build", type=Path, default=BUILD,
                        help="the bench build folder (default build/bench)")
    parser.add_argument("--module-path", type=Path,
                        help="the folder holding the eolconv package to time")
    args = parser.parse_args()

    module_path = args.module_path or args.build / "python"
    if (module_path / "eolconv").is_dir():
        sys.path.insert(0, str(module_path))
    import eolconv  # pylint: disable=import-outside-toplevel

    program = args.build / "bench" / "eolconv-corpus"
    if not program.exists():
        sys.exit(f"python_bench: {program} not found: cmake --workflow --preset bench")
    size = args.size << 20
    mb = size / 1e6
    print(f"eolconv {eolconv.__version__} ({eolconv.__file__}), kernel {eolconv.kernel}; "
          f"Python {sys.version.split()[0]}; {args.size} MiB corpora; min and median of "
          f"{args.rounds} rounds; CPUs {os.cpu_count()}")
    names = [n for n in methods(eolconv, b"", "", "unix") if not args.only or n in args.only]
    pairs = [p for p in [("convert_into", "copy_into"), ("convert", "copy")]
             if p[0] in names and p[1] in names]
    head = ["corpus", "style"] + [f"{name} MB/s" for name in names]
    head += [f"{a} ×{b} (min, median)" for a, b in pairs]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for shape in args.corpus + args.file:
        if isinstance(shape, Path):
            data = repeated(shape.read_bytes(), size)
            shape = shape.name
        else:
            data = corpus(program, shape, size)
        text = as_text(data, shape)
        for style in args.style:
            calls = methods(eolconv, data, text, style)
            if args.only:
                calls = {name: call for name, call in calls.items() if name in args.only}
            check(calls, data, text, style, eolconv)
            times = time_rounds(calls, args.rounds)
            cells = [shape, style]
            for name in calls:
                cells.append(f"{mb / min(times[name]):.0f} / {mb / statistics.median(times[name]):.0f}")

            def ratio(a, b):
                return (f"{min(times[a]) / min(times[b]):.2f}, "
                        f"{statistics.median(times[a]) / statistics.median(times[b]):.2f}")

            cells += [ratio(a, b) for a, b in pairs]
            print("| " + " | ".join(cells) + " |", flush=True)
        del data, text
    print("\nMB/s: from the minimum / from the median time. ×: eolconv's time over the "
          "copy's (below 1: faster than copying).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
