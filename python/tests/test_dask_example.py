"""examples/dask_convert.py on a small folder, with two worker processes:
every file converted as the reference converts it, links not followed."""

import os
import pathlib
import subprocess
import sys

from reference import make_rng, random_bytes, reference

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "dask_convert.py"


def run_example(*args):
    return subprocess.run([sys.executable, str(EXAMPLE), *map(str, args)], capture_output=True,
                          text=True, timeout=300, check=False)


def test_converts_a_folder_on_workers(tmp_path):
    rng = make_rng("dask")
    source = tmp_path / "in"
    files = {
        "plain.txt": b"one\r\ntwo\rthree\n",
        "empty": b"",
        "ends-at-sub.txt": b"kept\r\n\x1adropped\r\n",
        "nested/deeper/big.bin": random_bytes(rng, 3 << 20),
        "nested/cr-at-piece-end": b"x" * ((1 << 20) - 1) + b"\r\n" + b"y\r" * 10,
    }
    for name, data in files.items():
        path = source / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    outside = tmp_path / "outside.txt"
    outside.write_bytes(b"secret\r\n")
    (source / "link.txt").symlink_to(outside)

    dest = tmp_path / "out"
    result = run_example(source, dest, "--style", "dos", "--workers", "2")
    assert result.returncode == 0, result.stderr
    assert f"{len(files)} files" in result.stdout

    written = sorted(str(p.relative_to(dest)) for p in dest.rglob("*") if p.is_file())
    assert written == sorted(files)
    for name, data in files.items():
        assert (dest / name).read_bytes() == reference(data, "dos"), name


def test_refuses_a_destination_inside_the_source(tmp_path):
    (tmp_path / "a.txt").write_bytes(b"a\r\n")
    result = run_example(tmp_path, tmp_path / "out", "--workers", "1")
    assert result.returncode == 2
    assert "inside SOURCE" in result.stderr
    assert not (tmp_path / "out").exists()
    assert os.listdir(tmp_path) == ["a.txt"]
