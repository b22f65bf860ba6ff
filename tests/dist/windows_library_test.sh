#!/bin/sh
# windows_library_test.sh BUILD SOURCE WINEPREFIX: eolconv.dll of the mingw-w64
# build BUILD exports exactly the functions of include/eolconv.h and needs no
# DLL of the compiler's runtime; examples/eolconv_pipe.c, cross-built
# against its import library, converts samples with it under wine.
. "$(dirname "$0")/common.sh"
need x86_64-w64-mingw32-gcc x86_64-w64-mingw32-objdump wine wineserver
build=$1
source=$2
dll=$build/eolconv.dll
[ -f "$dll" ] && [ -f "$build/libeolconv.dll.a" ] || fail "$build has no eolconv.dll and libeolconv.dll.a"

x86_64-w64-mingw32-objdump -p "$dll" >"$scratch/dll.txt"
if grep -E 'DLL Name: (libstdc\+\+|libgcc|libwinpthread)' "$scratch/dll.txt"; then
    fail "eolconv.dll needs the DLLs above"
fi
sed -n 's/^EOLCONV_API .*[ *]\(eolconv_[a-z_]*\)(.*/\1/p' "$source/include/eolconv.h" | sort >"$scratch/declared"
# The export table's name lines: "[   0] eolconv_bound".
sed -n 's/^[[:space:]]*\[ *[0-9]*\] \([A-Za-z_][A-Za-z0-9_@]*\)$/\1/p' "$scratch/dll.txt" | sort >"$scratch/exported"
diff "$scratch/declared" "$scratch/exported" >"$scratch/diff" ||
    { cat "$scratch/diff"; fail "eolconv.dll exports other names than the header declares (< declared, > exported)"; }

mkdir "$scratch/bin"
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Wpedantic -Werror -DEOLCONV_SHARED \
    -I"$source/include" -o "$scratch/bin/eolconv_pipe.exe" "$source/examples/eolconv_pipe.c" \
    -L"$build" -leolconv || fail "the example does not build against the import library"
x86_64-w64-mingw32-objdump -p "$scratch/bin/eolconv_pipe.exe" | grep -q 'DLL Name: eolconv.dll' ||
    fail "the example does not load eolconv.dll"
cp "$dll" "$scratch/bin/"

mkdir -p "$3"
WINEPREFIX=$(cd "$3" && pwd)
WINEDEBUG=-all
WINE_RESTARTS=$scratch/restarts
export WINEPREFIX WINEDEBUG WINE_RESTARTS
: >"$WINE_RESTARTS"
wineserver -p30 </dev/null >/dev/null 2>&1 || fail "wineserver -p did not start"
trap 'cat "$WINE_RESTARTS"; wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
start() { sh "$(dirname "$0")/wine_start.sh" "$@"; }

# Many pieces: 40000 lines with every terminator, and the same in CR LF.
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "line %d%s", i, (i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\r" : "\n")) }' \
    >"$scratch/long"
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "line %d\r\n", i }' >"$scratch/long.dos"
pipe=$scratch/bin/eolconv_pipe.exe
expect_run 0 "$scratch/sample.unix" start "$pipe" unix <"$scratch/sample"
expect_run 26 "$scratch/sample-sub.mac" start "$pipe" mac <"$scratch/sample-sub"
expect_run 0 "$scratch/long.dos" start "$pipe" dos <"$scratch/long"
echo "eolconv.dll exports $(wc -l <"$scratch/exported") functions and converted the samples under $(wine --version)"
