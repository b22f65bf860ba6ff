#!/bin/sh
# install_test.sh CMAKE BUILD README: the README's install and uninstall
# lines, run as written on a copy of a fresh Debian 12's /usr/local (the
# folders base-files makes) with BUILD for build/release: the programs (eolconv,
# and eolfix where the build has it) and their man pages go where
# GNUInstallDirs says, the installed programs run, and the
# uninstall leaves the folder as it was, without a file or a folder of ours.
. "$(dirname "$0")/common.sh"
cmake=$1
build=$2
readme=$3
prefix=$scratch/local
for folder in bin etc games include lib sbin share/man src; do
    mkdir -p "$prefix/$folder"
done
ln -s share/man "$prefix/man"
find "$prefix" | sort >"$scratch/fresh"

# cmake is this build's; ldconfig, which would rebuild the system's cache,
# only notes that it ran.
mkdir "$scratch/bin"
ln -s "$cmake" "$scratch/bin/cmake"
printf '#!/bin/sh\necho ran >>"%s"\n' "$scratch/ldconfig.log" >"$scratch/bin/ldconfig"
chmod +x "$scratch/bin/ldconfig"
: >"$scratch/ldconfig.log"
PATH=$scratch/bin:$PATH
export PATH

# recipe NAME: the README's lines with this prefix, build and (once the
# install has made it) multiarch folder.
multiarch=x86_64-linux-gnu
recipe() {
    sh "$(dirname "$0")/recipe.sh" "$readme" "$1" >"$scratch/$1.raw"
    [ -s "$scratch/$1.raw" ] || fail "no recipe \"$1\" in $readme"
    sed -e "s|build/release|$build|g" -e "s|/usr/local|$prefix|g" -e "s|x86_64-linux-gnu|$multiarch|g" \
        "$scratch/$1.raw" >"$scratch/$1"
}
recipe install
(cd "$scratch" && sh -e install) >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "the README's install"; }
multiarch=$(sed -n 's|.*/lib/\([^/]*\)/pkgconfig/eolconv\.pc$|\1|p' "$build/install_manifest.txt")
recipe uninstall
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
[ "$(wc -l <"$scratch/ldconfig.log")" -eq 1 ] || fail "the README's install runs no ldconfig"

(cd "$scratch" && sh -e uninstall) >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "the README's uninstall"; }
[ "$(wc -l <"$scratch/ldconfig.log")" -eq 2 ] || fail "the README's uninstall runs no ldconfig"
find "$prefix" | sort >"$scratch/left"
diff "$scratch/fresh" "$scratch/left" || fail "the README's uninstall left $prefix otherwise than it was (above)"
echo "installed, ran and uninstalled $prefix/bin/eolconv with the README's lines, leaving $prefix as it was"
