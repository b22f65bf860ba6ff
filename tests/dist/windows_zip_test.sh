#!/bin/sh
# windows_zip_test.sh SOURCE DIST: the Windows .zip of the release in DIST
# is named for 64-bit Windows, holds eolconv.exe, the README and the licence,
# nothing else, and the program in it needs no DLL beyond Windows' own.
. "$(dirname "$0")/common.sh"
need x86_64-w64-mingw32-objdump
source=$1
dist=$2
zip=$(ls "$dist"/eolconv-*-win64.zip) || fail "no eolconv-*-win64.zip in $dist"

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
