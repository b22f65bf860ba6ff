#!/bin/sh
# windows_build.sh CMAKE SOURCE BUILD: eolconv.exe and eolfix.exe cross-built with mingw-w64.
. "$(dirname "$0")/common.sh"
need x86_64-w64-mingw32-g++-posix
# Warnings are errors: this is the only build that compiles the Windows code.
sh "$(dirname "$0")/build.sh" "$1" "$2" "$3" -DCMAKE_TOOLCHAIN_FILE="$2/cmake/mingw-w64-x86_64.cmake" \
    -DEOLCONV_WERROR=ON
