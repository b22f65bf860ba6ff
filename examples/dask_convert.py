#!/usr/bin/env python3
"""Converts the line terminators of every file in a folder, in parallel on a
Dask cluster of worker processes on this machine, with the eolconv module.

    python3 examples/dask_convert.py SOURCE DEST [--style unix] [--sub end]
                                     [--workers N]

Each regular file under SOURCE is written, converted, to the same relative
path under DEST, which must not lie inside SOURCE. A file is read and
converted in pieces of 1 MiB through an eolconv.Converter, so a worker holds
a few MiB whatever the file's size. Symbolic links are not followed: a link
in SOURCE could otherwise make a worker read outside it. Prints one line per
file, then the totals.

Needs Dask and its distributed scheduler (Debian: python3-dask and
python3-distributed) on every worker; a LocalCluster runs the workers here.
"""

import argparse
import os
import pathlib
import sys

import eolconv

PIECE = 1 << 20


def convert_file(source, dest, style, sub):
    """Runs on a worker: converts one file, returns its sizes in and out."""
    converter = eolconv.Converter(style, sub=sub)
    size_in = size_out = 0
    dest.parent.mkdir(parents=True, exist_ok=True)
    with open(source, "rb") as reader, open(dest, "wb") as writer:
        while not converter.ended:
            piece = reader.read(PIECE)
            if not piece:
                break
            size_in += len(piece)
            size_out += writer.write(converter.convert(piece))
    return str(source), size_in, size_out


def regular_files(root):
    """Every regular file under root, by path relative to it; links skipped."""
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        for name in sorted(names):
            path = pathlib.Path(folder, name)
            if path.is_file() and not path.is_symlink():
                yield path.relative_to(root)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", type=pathlib.Path, help="the folder to convert")
    parser.add_argument("dest", type=pathlib.Path, help="the folder to write to")
    parser.add_argument("--style", choices=("dos", "mac", "unix"), default="unix")
    parser.add_argument("--sub", choices=("end", "data"), default="end",
                        help="end: a SUB byte ends a file's text; data: it is copied")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes (default: one per CPU)")
    args = parser.parse_args(argv)

    source = args.source.resolve()
    dest = args.dest.resolve()
    if not source.is_dir():
        parser.error(f"{args.source} is not a folder")
    if dest == source or source in dest.parents:
        parser.error("DEST must not lie inside SOURCE")
    if args.workers < 1:
        parser.error("--workers must be at least 1")

    # Imported here, so that --help works without Dask.
    from dask.distributed import Client, LocalCluster

    files = list(regular_files(source))
    with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        futures = client.map(convert_file, [source / f for f in files],
                             [dest / f for f in files], style=args.style, sub=args.sub,
                             pure=False)
        results = client.gather(futures)

    total_in = total_out = 0
    for path, size_in, size_out in results:
        print(f"{path}: {size_in} -> {size_out} bytes")
        total_in += size_in
        total_out += size_out
    print(f"{len(results)} files, {total_in} -> {total_out} bytes, style {args.style}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
