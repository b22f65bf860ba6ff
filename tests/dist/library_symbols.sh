#!/bin/sh
# library_symbols.sh LIBRARY HEADER VERSION RUNTIME: the shared library
# exports exactly the functions that HEADER declares, is named
# libeolconv.so.VERSION with the SONAME libeolconv.so.MAJOR, and (RUNTIME
# "c-only") needs no shared library but the C library's: no C++ runtime.
. "$(dirname "$0")/common.sh"
need nm readelf
library=$1
header=$2
version=$3
[ "$(basename "$library")" = "libeolconv.so.$version" ] || fail "$library is not libeolconv.so.$version"
sed -n 's/^EOLCONV_API .*[ *]\(eolconv_[a-z_]*\)(.*/\1/p' "$header" | sort >"$scratch/declared"
[ -s "$scratch/declared" ] || fail "no function declared in $header"
nm -D --defined-only "$library" | awk '{ print $NF }' | sort >"$scratch/exported"
diff "$scratch/declared" "$scratch/exported" >"$scratch/diff" ||
    { cat "$scratch/diff"; fail "$library exports other symbols than $header declares (< declared, > exported)"; }
readelf -d "$library" >"$scratch/dynamic"
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p' "$scratch/dynamic")
[ "$soname" = "libeolconv.so.${version%%.*}" ] || fail "SONAME is '$soname', not libeolconv.so.${version%%.*}"
if [ "$4" = c-only ]; then
    needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' "$scratch/dynamic" | grep -v '^libc\.so\.' || true)
    [ -z "$needed" ] || fail "$library needs $needed"
fi
echo "$library: SONAME $soname, exports $(wc -l <"$scratch/exported") functions: $(tr '\n' ' ' <"$scratch/exported")"
