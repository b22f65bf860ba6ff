#!/bin/sh
# library_install_test.sh CMAKE BUILD SOURCE CC VERSION: the library
# installed from BUILD into a temporary prefix, the way a user builds against
# it: examples/eolconv_pipe.c once with pkg-config and once with CMake's
# find_package (shared, and static with no C++ runtime), and the example
# of docs/library.md. Each is run, from the prefix, on samples.
. "$(dirname "$0")/common.sh"
need pkg-config ldd
cmake=$1
build=$2
source=$3
cc=$4
version=$5
prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "cmake --install"; }

pc=$(find "$prefix" -name eolconv.pc)
[ -n "$pc" ] || fail "no eolconv.pc under the prefix"
libdir=$(dirname "$(dirname "$pc")")
case ${libdir#"$prefix"/} in
lib/*-*) ;;
*) fail "the libraries went to $libdir, not lib/<multiarch>" ;;
esac
for file in "$prefix/include/eolconv.h" "$libdir/libeolconv.so.$version" "$libdir/libeolconv.a" \
    "$libdir/cmake/eolconv/eolconv-config.cmake"; do
    [ -f "$file" ] || fail "no $file"
done
[ "$(readlink "$libdir/libeolconv.so.${version%%.*}")" = "libeolconv.so.$version" ] &&
    [ "$(readlink "$libdir/libeolconv.so")" = "libeolconv.so.${version%%.*}" ] ||
    fail "the links libeolconv.so and libeolconv.so.${version%%.*} are missing or wrong"

PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
[ "$(pkg-config --modversion eolconv)" = "$version" ] || fail "pkg-config gives version $(pkg-config --modversion eolconv)"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$scratch/pipe-pc" "$source/examples/eolconv_pipe.c" \
    $(pkg-config --cflags --libs eolconv) -Wl,-rpath,"$(pkg-config --variable=libdir eolconv)" ||
    fail "the example does not build with pkg-config"

"$cmake" -S "$source/examples" -B "$scratch/example" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror" \
    >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "configure the example with find_package"; }
"$cmake" --build "$scratch/example" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "build the example with find_package"; }

# The shared builds load the installed library; the static one needs neither
# it nor the C++ runtime.
for program in pipe-pc example/eolconv_pipe; do
    ldd "$scratch/$program" | grep -q "$libdir/libeolconv.so.${version%%.*}" ||
        fail "$program does not load $libdir/libeolconv.so.${version%%.*}"
done
if ldd "$scratch/example/eolconv_pipe_static" | grep -E 'libeolconv|libstdc\+\+'; then
    fail "the static example needs the libraries above"
fi

# Samples, and a stream of many pieces checked against the installed program.
awk 'BEGIN { for (i = 0; i < 40000; i++) printf "line %d%s", i, (i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\r" : "\n")) }' \
    >"$scratch/long"
status=0
"$prefix/bin/eolconv" -dos <"$scratch/long" >"$scratch/long.dos" || status=$?
[ "$status" -eq 255 ] || fail "the installed program exited with $status"
for program in pipe-pc example/eolconv_pipe example/eolconv_pipe_static; do
    expect_run 0 "$scratch/sample.unix" "$scratch/$program" unix <"$scratch/sample"
    expect_run 26 "$scratch/sample-sub.mac" "$scratch/$program" mac <"$scratch/sample-sub"
    expect_run 0 "$scratch/long.dos" "$scratch/$program" dos <"$scratch/long"
done

sh "$(dirname "$0")/recipe.sh" "$source/docs/library.md" c example >"$scratch/readme.c"
[ -s "$scratch/readme.c" ] || fail "no example \"c\" in docs/library.md"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$scratch/readme" "$scratch/readme.c" \
    $(pkg-config --cflags --libs eolconv) -Wl,-rpath,"$libdir" || fail "the C example of docs/library.md does not build"
printf 'one\ntwo\nthree\n' >"$scratch/readme.expected"
expect_run 0 "$scratch/readme.expected" "$scratch/readme"
echo "installed the library in $libdir; the example built with pkg-config and find_package, and the one of docs/library.md, ran"
