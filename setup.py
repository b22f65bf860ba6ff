"""Builds the Python module eolconv from this checkout: `pip install .` (on
Debian 12 in a virtual environment, as docs/python.md shows).

The extension is python/eolconv/_eolconv.c over the C library, whose C++
sources (the interface, the core and the kernels) are compiled here too, each
vector kernel with the instruction-set flags of src/kernels/CMakeLists.txt.
Only setuptools and a C and C++ compiler are needed; nothing is downloaded.
"""

import platform
import re
import struct
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HEADER = Path("include", "eolconv.h").read_text(encoding="utf-8")
VERSION = re.search(r'#define EOLCONV_VERSION_STRING "(\d+)\.(\d+)\.(\d+)"', HEADER)

CXX_FLAGS = ["-std=c++20", "-fno-exceptions", "-fvisibility=hidden",
             "-fvisibility-inlines-hidden"]
# The kernels call no checked C library function; fortified, they got slower.
KERNEL_FLAGS = ["-U_FORTIFY_SOURCE"]
AVX2_FLAGS = ["-mavx2", "-mbmi", "-mbmi2", "-mpopcnt"]


def cxx_groups():
    """The C++ sources with the flags each group needs, and the definitions
    that say which kernels are built."""
    api = (["src/api/eolconv.cpp", "src/core/stream.cpp"], [])
    portable = ([
        "src/kernels/dispatch.cpp", "src/kernels/scalar.cpp", "src/kernels/request_env.cpp"
    ], KERNEL_FLAGS)
    machine = platform.machine().lower()
    is_64_bit = struct.calcsize("P") == 8
    if is_64_bit and machine in ("x86_64", "amd64"):
        return [("EOLCONV_X86_KERNELS", "1")], [
            api, portable,
            (["src/kernels/cpu_x86.cpp"], KERNEL_FLAGS),
            (["src/kernels/sse2.cpp"], KERNEL_FLAGS + ["-msse2"]),
            (["src/kernels/avx2.cpp"], KERNEL_FLAGS + AVX2_FLAGS),
            (["src/kernels/avx512.cpp"],
             KERNEL_FLAGS + AVX2_FLAGS + ["-mavx512f", "-mavx512bw", "-mavx512vbmi2"]),
        ]
    if is_64_bit and machine in ("aarch64", "arm64"):
        return [("EOLCONV_NEON_KERNEL", "1")], [
            api, portable, (["src/kernels/neon.cpp"], KERNEL_FLAGS)]
    return [], [api, portable]


class BuildWithKernels(build_ext):
    """Compiles the library's C++ sources, group by group with their own
    flags, and links their objects into the extension."""

    def build_extension(self, ext):
        kernel_macros, groups = cxx_groups()
        major, minor, patch = VERSION.groups()
        macros = kernel_macros + [
            ("EOLCONV_LIBRARY_VERSION_MAJOR", major),
            ("EOLCONV_LIBRARY_VERSION_MINOR", minor),
            ("EOLCONV_LIBRARY_VERSION_PATCH", patch),
            ("EOLCONV_LIBRARY_VERSION_STRING", f'"{major}.{minor}.{patch}"'),
        ]
        objects = []
        for sources, flags in groups:
            objects += self.compiler.compile(
                sources, output_dir=self.build_temp, macros=macros,
                include_dirs=["src", "include"], debug=self.debug,
                extra_postargs=CXX_FLAGS + flags)
        ext.extra_objects = objects
        super().build_extension(ext)


setup(
    version=".".join(VERSION.groups()),
    packages=["eolconv"],
    package_dir={"": "python"},
    package_data={"eolconv": ["py.typed", "*.pyi"]},
    exclude_package_data={"eolconv": ["*.c", "*.map"]},
    ext_modules=[Extension("eolconv._eolconv", ["python/eolconv/_eolconv.c"],
                           include_dirs=["include"], language="c++",
                           extra_link_args=["-Wl,--version-script=python/eolconv/module.map"])],
    cmdclass={"build_ext": BuildWithKernels},
)
