"""The lines of docs/python.md that install the module with pip, run as
written: pip builds it from a copy of the checkout, offline, into a virtual
environment of Debian's Python that sees the system's setuptools; the
installed module then converts as the reference does."""

import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
MARKER = "<!-- recipe: pip -->"

# Run in the virtual environment, with the installed module.
CHECK = r"""
import pathlib, sys
sys.path.insert(0, sys.argv[1])
import eolconv
from reference import STYLES, SUB_MODES, make_rng, random_bytes, random_text, reference

package = pathlib.Path(eolconv.__file__).parent
assert package.is_relative_to(sys.prefix), package
assert sorted(p.name for p in package.iterdir() if p.name != "__pycache__") == sorted(
    ["__init__.py", "_eolconv.pyi", "py.typed", next(package.glob("_eolconv.*.so")).name])
rng = make_rng("pip")
for style in STYLES:
    for sub in SUB_MODES:
        data = random_bytes(rng, 50000)
        text = random_text(rng, 3000, "bmp")
        assert eolconv.convert(data, style, sub=sub) == reference(data, style, sub)
        assert eolconv.convert(text, style, sub=sub) == reference(text, style, sub)
print(eolconv.__version__, eolconv.kernel)
"""


def documented_lines():
    text = (ROOT / "docs" / "python.md").read_text(encoding="utf-8")
    match = re.search(re.escape(MARKER) + r"\s*\n```sh\n(.*?)\n```", text, re.DOTALL)
    assert match, f"docs/python.md has no ```sh block right after {MARKER}"
    return match.group(1)


def test_the_documented_pip_lines_install_the_module(tmp_path):
    # A copy, so that the build leaves no build/ or egg-info in the sources;
    # and without the CMake build folders or git's files.
    source = tmp_path / "eolconv"
    shutil.copytree(ROOT, source, ignore=shutil.ignore_patterns(
        "build", ".git", ".cache", "__pycache__", "*.egg-info"))
    # The lines make the environment in the home folder (~): a new one.
    home = tmp_path / "home"
    home.mkdir()
    lines = documented_lines()
    install = subprocess.run(["sh", "-e", "-c", lines], cwd=source,
                             env={**os.environ, "HOME": str(home)},
                             capture_output=True, text=True, check=False)
    assert install.returncode == 0, lines + "\n" + install.stdout + install.stderr
    # The last line prints what docs/python.md says it prints.
    assert install.stdout.splitlines()[-1] == r"b'one\ntwo\n'", install.stdout
    python = home / ".venvs" / "eolconv" / "bin" / "python"

    # Run from elsewhere, so that nothing is imported from the sources.
    run = subprocess.run([str(python), "-c", CHECK, str(pathlib.Path(__file__).parent)],
                         cwd=tmp_path, capture_output=True, text=True, check=False)
    assert run.returncode == 0, run.stderr
    version, kernel = run.stdout.split()
    header = (ROOT / "include" / "eolconv.h").read_text()
    assert f'EOLCONV_VERSION_STRING "{version}"' in header
    assert kernel in {"avx512", "avx2", "sse2", "neon", "scalar"}
    # setup.py must build the vector kernels where the CPU family has them.
    machine = platform.machine().lower()
    if sys.maxsize > 2**32 and machine in ("x86_64", "amd64"):
        assert kernel != "scalar"
    if sys.maxsize > 2**32 and machine in ("aarch64", "arm64"):
        assert kernel == "neon"
