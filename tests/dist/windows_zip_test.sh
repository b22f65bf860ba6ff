#!/bin/sh
# windows_zip_test.sh SOURCE BUILD: the Windows .zip holds eolconv.exe, the
# README and the licence, nothing else, and the program in it needs no DLL
# beyond Windows' own.
. "$(dirname "$0")/common.sh"
need cpack x86_64-w64-mingw32-objdump
source=$1
build=$2
[ -f "$build/eolconv.exe" ] || fail "$build/eolconv.exe was not built"
(cd "$build" && rm -f eolconv-*.zip && cpack -G ZIP) >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "cpack -G ZIP"; }
zip=$(ls "$build"/eolconv-*-win64.zip)

mkdir "$scratch/unzipped"
(cd "$scratch/unzipped" && cmake -E tar xf "$zip")
(cd "$scratch/unzipped" && find . -type f | sort) >"$scratch/files"
printf './LICENSE\n./README.md\n./eolconv.exe\n' >"$scratch/files.expected"
cmp "$scratch/files" "$scratch/files.expected" || { cat "$scratch/files"; fail "zip content"; }
cmp "$scratch/unzipped/README.md" "$source/README.md" || fail "README.md differs"
cmp "$scratch/unzipped/LICENSE" "$source/LICENSE" || fail "LICENSE differs"

exe="$scratch/unzipped/eolconv.exe"
x86_64-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-x86-64' ||
    fail "eolconv.exe is not a 64-bit Windows program"
x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' >"$scratch/dlls"
echo "eolconv.exe imports: $(tr '\n' ' ' <"$scratch/dlls")"
[ -s "$scratch/dlls" ] || fail "no imports found"
# Only what every Windows has: no libstdc++, libgcc or winpthread DLL.
if grep -viE '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' "$scratch/dlls"; then
    fail "eolconv.exe needs a DLL that Windows does not ship"
fi
echo "$(basename "$zip") holds README.md, LICENSE and a self-contained eolconv.exe"
