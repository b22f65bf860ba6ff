#!/bin/sh
# fresh-machine.sh BASE_PACKAGES CLONE: runs the README's test command,
# `cmake --workflow --preset test`, as on a machine that has only the Debian
# packages named in the file BASE_PACKAGES (one a line, ":ARCH" for a foreign
# architecture; lines starting with # are left out), in CLONE, a new clone of
# this repository's checked-out commit. Its status is the workflow's: 0 when
# every test passed or skipped.
#
# Run as root. In a mount namespace of its own, the programs of every other
# installed package are taken out of /usr/bin, /usr/sbin and /usr/local/bin,
# and their Python modules out of /usr/lib/python3/dist-packages (a copy
# without them, of hard links, mounted over each): hiding them from
# PATH is not enough, CMake looks in those folders whatever PATH says. PATH is
# Debian's default and CI is unset, so that a missing tool skips its tests.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL pass through.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BASE_PACKAGES CLONE" >&2; exit 2; }
base=$1
clone=$2
[ "$(id -u)" -eq 0 ] || { echo "$0: run as root (it mounts in a namespace of its own)" >&2; exit 2; }
[ -f "$base" ] || { echo "$0: no package list $base" >&2; exit 2; }
[ ! -e "$clone" ] || { echo "$0: $clone exists; name a new folder" >&2; exit 2; }
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)

work=$(mktemp -d "${TMPDIR:-/tmp}/fresh-machine.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# The installed packages that BASE_PACKAGES does not name, and their files
# (with /bin, /sbin as /usr/bin, /usr/sbin where those are links to them).
native=$(dpkg --print-architecture)
grep -v '^#' "$base" | sed "s/:$native\$//" | sort -u >"$work/base"
dpkg-query -W -f '${db:Status-Abbrev} ${Package}:${Architecture}\n' |
    awk '$1 == "ii" { print $2 }' | sort -u >"$work/installed-arch"
sed "s/:$native\$//; s/:all\$//" "$work/installed-arch" | sort -u >"$work/installed"
comm -13 "$work/base" "$work/installed" >"$work/extra"
# qualify LIST: the packages of LIST with their architecture, as dpkg -L
# wants them where a package is installed for several (libgtest-dev for the
# cross builds): a name it finds ambiguous ends the whole query.
qualify() {
    awk -v native="$native" 'NR == FNR { listed[$0] = 1; next }
        { split($0, part, ":"); name = (part[2] == native || part[2] == "all") ? part[1] : $0 }
        name in listed' "$1" "$work/installed-arch"
}
qualify "$work/extra" | xargs -r dpkg -L | sed 's#^/bin/#/usr/bin/#; s#^/sbin/#/usr/sbin/#' |
    sort -u >"$work/owned"
echo "taking out the programs of $(wc -l <"$work/extra") packages that $base does not name"

# For each folder, a copy of hard links without the programs those packages
# own, directly or through a link (as update-alternatives makes).
folders=
n=0
for folder in /usr/bin /usr/sbin /usr/local/bin /usr/local/sbin /bin /sbin; do
    if [ ! -d "$folder" ] || [ -L "$folder" ]; then
        continue
    fi
    n=$((n + 1))
    copy=$work/folder$n
    cp -al "$folder" "$copy" 2>/dev/null || { rm -rf "$copy"; cp -a "$folder" "$copy"; }
    for program in "$folder"/* "$folder"/.[!.]*; do
        [ -e "$program" ] || [ -L "$program" ] || continue
        printf '%s\t%s\n' "$program" "$(readlink -f "$program" || echo "$program")"
    done | awk -F '\t' 'NR == FNR { owned[$0] = 1; next } ($1 in owned) || ($2 in owned) { print $1 }' \
        "$work/owned" - >"$work/hidden$n"
    while IFS= read -r program; do
        rm -f "$copy/${program##*/}"
    done <"$work/hidden$n"
    echo "$folder: $(wc -l <"$work/hidden$n") programs taken out"
    folders="$folders $folder=$copy"
done

# Debian's Python modules of those packages too (pytest, dask, setuptools...):
# a test that imports one must find it missing, as on a fresh machine. An
# entry of the module folder goes where those packages own it and the named
# ones own nothing in it.
qualify "$work/base" | xargs -r dpkg -L 2>/dev/null | sort -u >"$work/base-owned" || true
modules=/usr/lib/python3/dist-packages
if [ -d "$modules" ]; then
    n=$((n + 1))
    copy=$work/folder$n
    cp -al "$modules" "$copy" 2>/dev/null || { rm -rf "$copy"; cp -a "$modules" "$copy"; }
    hidden=0
    for entry in "$modules"/*; do
        grep -qxF "$entry" "$work/owned" || continue
        grep -qxF "$entry" "$work/base-owned" && continue
        grep -qF "$entry/" "$work/base-owned" && continue
        rm -rf "${copy:?}/${entry##*/}"
        hidden=$((hidden + 1))
    done
    echo "$modules: $hidden modules taken out"
    folders="$folders $modules=$copy"
fi

git clone --quiet "$repo" "$clone"
echo "cloned $repo ($(git -C "$clone" log -1 --format='%h %s')) into $clone"

# The folder pairs are words without blanks (mktemp's).
# shellcheck disable=SC2016,SC2086 # $1 and $@ are the inner shell's
unshare --mount --propagation private sh -eu -c '
    clone=$1
    shift
    for pair in "$@"; do
        mount --bind "${pair#*=}" "${pair%%=*}"
    done
    cd "$clone"
    start=$(date +%s)
    status=0
    env -u CI PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        cmake --workflow --preset test || status=$?
    echo "cmake --workflow --preset test exited with $status after $(($(date +%s) - start)) s"
    exit "$status"
' fresh-machine "$clone" $folders
