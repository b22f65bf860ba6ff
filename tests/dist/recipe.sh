#!/bin/sh
# recipe.sh README NAME: prints the code block that follows the line
# "<!-- recipe: NAME -->" in README, without the indentation of a list item.
set -eu
awk -v name="$2" '
    { line = $0; sub(/^ +/, "", line) }
    line == "<!-- recipe: " name " -->" { armed = 1; indent = length($0) - length(line); next }
    armed && line ~ /^```/ { if (inside) exit; inside = 1; next }
    inside { print substr($0, indent + 1) }
' "$1"
