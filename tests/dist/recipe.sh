#!/bin/sh
# recipe.sh README NAME [KIND]: prints the code block that follows the line
# "<!-- KIND: NAME -->" (KIND "recipe" unless given; "example" for the
# library's examples) in README, without the indentation of a list item.
set -eu
awk -v name="$2" -v kind="${3:-recipe}" '
    { line = $0; sub(/^ +/, "", line) }
    line == "<!-- " kind ": " name " -->" { armed = 1; indent = length($0) - length(line); next }
    armed && line ~ /^```/ { if (inside) exit; inside = 1; next }
    inside { print substr($0, indent + 1) }
' "$1"
