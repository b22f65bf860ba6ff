#!/bin/sh
# install_test.sh CMAKE BUILD: `cmake --install --prefix` puts the programs
# (eolconv, and eolfix where the build has it) and their man pages where
# GNUInstallDirs says, the installed programs run, and the
# README's uninstall removes every file again.
. "$(dirname "$0")/common.sh"
cmake=$1
build=$2
prefix="$scratch/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "cmake --install"; }
[ -x "$prefix/bin/eolconv" ] || fail "no bin/eolconv under the prefix"
for file in share/man/man1/eolconv.1.gz share/doc/eolconv/copyright share/doc/eolconv/changelog.gz; do
    [ -f "$prefix/$file" ] || fail "no $file under the prefix"
done
expect_run 255 "$scratch/sample.unix" "$prefix/bin/eolconv" -unix <"$scratch/sample"
expect_run 26 "$scratch/sample-sub.mac" "$prefix/bin/eolconv" -mac <"$scratch/sample-sub"
if grep -q '/bin/eolfix$' "$build/install_manifest.txt"; then
    [ -f "$prefix/share/man/man1/eolfix.1.gz" ] || fail "no eolfix.1.gz under the prefix"
    cp "$scratch/sample" "$scratch/fixed"
    "$prefix/bin/eolfix" -q --to lf "$scratch/fixed" || fail "the installed eolfix failed"
    cmp "$scratch/fixed" "$scratch/sample.unix" || fail "the installed eolfix wrote other bytes"
fi
(cd "$build" && xargs -d '\n' rm -f -- <install_manifest.txt) || fail "uninstall"
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "uninstall left $left"
echo "installed, ran and uninstalled $prefix/bin/eolconv"
