#!/bin/sh
# windows_zip_test.sh SOURCE DIST: the Windows .zip of the release in DIST
# is named for 64-bit Windows, holds eolconv.exe, eolfix.exe, the README and the licence
# (and those of libeditorconfig and PCRE2 where eolfix.exe holds them),
# and the library (eolconv.dll, its import library and the header), nothing
# else; the program and the DLL need no DLL beyond Windows' own, the DLL
# exports the functions of the header and nothing else, and a C program
# links against it with mingw-w64.
. "$(dirname "$0")/common.sh"
need x86_64-w64-mingw32-objdump x86_64-w64-mingw32-gcc
source=$1
dist=$2
zip=$(ls "$dist"/eolconv-*-win64.zip) || fail "no eolconv-*-win64.zip in $dist"

mkdir "$scratch/unzipped"
(cd "$scratch/unzipped" && cmake -E tar xf "$zip")
(cd "$scratch/unzipped" && find . -type f | sort) >"$scratch/files"
printf './%s\n' LICENSE README.md eolconv.dll eolconv.exe eolconv.h eolfix.exe libeolconv.dll.a >"$scratch/files.expected"
# An eolfix.exe that holds libeditorconfig and PCRE2 comes with their licences.
if grep -q 'EditorConfig: out of memory' "$scratch/unzipped/eolfix.exe"; then
    printf './licenses/%s\n' editorconfig.txt pcre2.txt >>"$scratch/files.expected"
    sort -o "$scratch/files.expected" "$scratch/files.expected"
fi
cmp "$scratch/files" "$scratch/files.expected" || { cat "$scratch/files"; fail "zip content"; }
cmp "$scratch/unzipped/README.md" "$source/README.md" || fail "README.md differs"
cmp "$scratch/unzipped/LICENSE" "$source/LICENSE" || fail "LICENSE differs"
cmp "$scratch/unzipped/eolconv.h" "$source/include/eolconv.h" || fail "eolconv.h differs"

# imports FILE [DLL...]: the DLLs that FILE loads, which must be Windows' own
# (the usual ones and those named): no libstdc++, libgcc or winpthread DLL.
imports() {
    file=$1
    shift
    own='kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+'
    for dll in "$@"; do own="$own|$dll"; done
    x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' >"$scratch/dlls"
    echo "$(basename "$file") imports: $(tr '\n' ' ' <"$scratch/dlls")"
    [ -s "$scratch/dlls" ] || fail "no imports found in $file"
    if grep -viE "^($own)\\.dll\$" "$scratch/dlls"; then
        fail "$(basename "$file") needs a DLL that Windows does not ship"
    fi
}

for file in eolconv.exe eolconv.dll; do
    x86_64-w64-mingw32-objdump -f "$scratch/unzipped/$file" | grep -q 'file format pei-x86-64' ||
        fail "$file is not for 64-bit Windows"
    imports "$scratch/unzipped/$file"
done
# eolfix.exe matches --include and --exclude with shlwapi, part of Windows.
x86_64-w64-mingw32-objdump -f "$scratch/unzipped/eolfix.exe" | grep -q 'file format pei-x86-64' ||
    fail "eolfix.exe is not for 64-bit Windows"
imports "$scratch/unzipped/eolfix.exe" shlwapi

# The DLL's exports: exactly the functions the header declares.
sed -n 's/^EOLCONV_API [^(]*[ *]\(eolconv_[a-z0-9_]*\)(.*/\1/p' "$source/include/eolconv.h" |
    sort >"$scratch/api"
x86_64-w64-mingw32-objdump -p "$scratch/unzipped/eolconv.dll" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort >"$scratch/exports"
cmp "$scratch/exports" "$scratch/api" ||
    { diff "$scratch/api" "$scratch/exports"; fail "eolconv.dll exports other symbols than the header's"; }

# A C program built from the header and the import library loads eolconv.dll.
cat >"$scratch/use.c" <<'C'
#include <eolconv.h>
#include <stdio.h>
int main(void) {
    char out[16];
    size_t produced = 0;
    int result = eolconv_convert_buffer(EOLCONV_UNIX, 0, "a\r\nb\r", 5, out, sizeof out, &produced);
    printf("%d %s %zu\n", result, eolconv_version(), produced);
    return result;
}
C
x86_64-w64-mingw32-gcc -Wall -Werror -DEOLCONV_SHARED -I"$scratch/unzipped" -o "$scratch/use.exe" \
    "$scratch/use.c" -L"$scratch/unzipped" -leolconv || fail "a C program does not link with the zip's library"
x86_64-w64-mingw32-objdump -p "$scratch/use.exe" | grep -q 'DLL Name: eolconv\.dll' ||
    fail "the C program does not load eolconv.dll"
echo "$(basename "$zip") holds README.md, LICENSE, self-contained eolconv.exe and eolfix.exe, eolconv.dll with its import library and header"
