#!/bin/sh
# recipes_test.sh RECIPES README PROGRAM: the script recipes of RECIPES
# (docs/scripts.md), each taken from the code block after its
# "<!-- recipe: NAME -->" line and run as written with PROGRAM on the PATH as
# eolconv: on CR LF files they convert in place and succeed; on a file with a
# SUB they fail and leave it as it was. The README shows the first one again:
# the same lines.
. "$(dirname "$0")/common.sh"
need make git find xargs
recipes=$1
readme=$2
mkdir "$scratch/bin"
ln -s "$(cd "$(dirname "$3")" && pwd)/$(basename "$3")" "$scratch/bin/eolconv"
PATH="$scratch/bin:$PATH"
export PATH

for name in and set-e make find xargs git; do
    sh "$(dirname "$0")/recipe.sh" "$recipes" "$name" >"$scratch/$name"
    [ -s "$scratch/$name" ] || fail "no recipe \"$name\" in $recipes"
done
sh "$(dirname "$0")/recipe.sh" "$readme" and | cmp -s - "$scratch/and" ||
    fail "the README's recipe \"and\" is not the one of $recipes"

printf 'one\r\ntwo\r\n' >"$scratch/crlf"
printf 'one\ntwo\n' >"$scratch/lf"
printf 'one\r\n\032two\r\n' >"$scratch/sub"

# fresh FOLDER: a folder holding notes.txt and sub/more.txt in CR LF.
fresh() {
    rm -rf "$1"
    mkdir -p "$1/sub"
    cp "$scratch/crlf" "$1/notes.txt"
    cp "$scratch/crlf" "$1/sub/more.txt"
}

# run NAME WANT FOLDER COMMAND...: COMMAND run in FOLDER succeeds or fails
# (WANT is ok or fail).
run() {
    name=$1
    want=$2
    folder=$3
    shift 3
    status=0
    (cd "$folder" && "$@") >"$scratch/log" 2>&1 || status=$?
    if [ "$want" = ok ] && [ "$status" -ne 0 ]; then
        cat "$scratch/log"
        fail "recipe $name failed with status $status"
    fi
    if [ "$want" = fail ] && [ "$status" -eq 0 ]; then
        fail "recipe $name succeeded on a file with a SUB"
    fi
}

for name in and set-e; do
    fresh "$scratch/w"
    run "$name" ok "$scratch/w" sh "$scratch/$name"
    cmp "$scratch/w/notes.txt" "$scratch/lf" || fail "recipe $name did not convert"
    cp "$scratch/sub" "$scratch/w/notes.txt"
    run "$name" fail "$scratch/w" sh "$scratch/$name"
    cmp "$scratch/w/notes.txt" "$scratch/sub" || fail "recipe $name changed the file with a SUB"
done

fresh "$scratch/w"
cp "$scratch/make" "$scratch/w/Makefile"
run make ok "$scratch/w" make -s notes.unix.txt
cmp "$scratch/w/notes.unix.txt" "$scratch/lf" || fail "recipe make did not convert"
cp "$scratch/sub" "$scratch/w/bad.txt"
run make fail "$scratch/w" make -s bad.unix.txt
[ ! -e "$scratch/w/bad.unix.txt" ] || fail "recipe make left a target cut at a SUB"

for name in find xargs; do
    fresh "$scratch/w"
    run "$name" ok "$scratch/w" sh "$scratch/$name"
    cmp "$scratch/w/notes.txt" "$scratch/lf" || fail "recipe $name did not convert notes.txt"
    cmp "$scratch/w/sub/more.txt" "$scratch/lf" || fail "recipe $name did not convert sub/more.txt"
    fresh "$scratch/w"
    cp "$scratch/sub" "$scratch/w/bad.txt"
    run "$name" fail "$scratch/w" sh "$scratch/$name"
    cmp "$scratch/w/bad.txt" "$scratch/sub" || fail "recipe $name changed the file with a SUB"
    cmp "$scratch/w/notes.txt" "$scratch/lf" || fail "recipe $name stopped converting at the SUB"
    [ -z "$(find "$scratch/w" -name '*.tmp')" ] || fail "recipe $name left a temporary file"
done

# The git filter: stored with LF, checked out with CR LF, a SUB refused.
repo=$scratch/repo
git init -q "$repo"
git -C "$repo" config user.email tester@eolconv.invalid
git -C "$repo" config user.name tester
run git ok "$repo" sh "$scratch/git"
cp "$scratch/crlf" "$repo/notes.txt"
run git ok "$repo" git add .gitattributes notes.txt
git -C "$repo" cat-file blob :notes.txt | cmp - "$scratch/lf" || fail "the clean filter stored no LF"
git -C "$repo" commit -qm notes
rm "$repo/notes.txt"
run git ok "$repo" git checkout -- notes.txt
cmp "$repo/notes.txt" "$scratch/crlf" || fail "the smudge filter did not check out CR LF"
cp "$scratch/sub" "$repo/bad.txt"
run git fail "$repo" git add bad.txt
if git -C "$repo" cat-file -e :bad.txt 2>/dev/null; then
    fail "git stored a file cut at a SUB"
fi
echo "the recipes of $(basename "$recipes") for and, set-e, make, find, xargs and git work as written"
