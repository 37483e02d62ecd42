#!/bin/sh
# Project-wide replace against sed -i over the same 1,000 files copied from /usr/include, each run on a
# fresh copy: one word replaced everywhere. Prints the wall time and files per second of both; ours is
# the search that finds the matches plus the replace (also shown apart), sed only rewrites.
#
#   bench/project_replace/run.sh [build folder] [source folder] [word]   (defaults: build, /usr/include, size_t)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
source=${2:-/usr/include}
word=${3:-size_t}
tool="$build/bin/qv_project_replace_tool"
[ -x "$tool" ] || { echo "build it first: cmake --build $build --target qv_project_replace_tool" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The first 1,000 regular files that hold the word, in a stable order.
(cd "$source" && grep -rlF --include='*.h' -- "$word" . 2>/dev/null | LC_ALL=C sort | head -n 1000) > "$work/list"
count=$(wc -l < "$work/list")
copy() {
    rm -rf "$1"; mkdir -p "$1"
    (cd "$source" && while IFS= read -r f; do mkdir -p "$1/$(dirname "$f")"; cp "$f" "$1/$f"; done) < "$work/list"
}
now_ms() { date +%s%3N; }

copy "$work/ours"
start=$(now_ms)
line=$("$tool" "$word" "REPLACED_WORD" "$work/ours")
ours_ms=$(( $(now_ms) - start ))

copy "$work/sed"
start=$(now_ms)
(cd "$work/sed" && tr '\n' '\0' < "$work/list" | xargs -0 sed -i "s/$word/REPLACED_WORD/g")
sed_ms=$(( $(now_ms) - start ))

same=yes
diff -r "$work/ours" "$work/sed" >/dev/null 2>&1 || same=no
rate() { awk -v n="$count" -v ms="$1" 'BEGIN { if (ms > 0) printf "%.0f", n * 1000 / ms; else print "-" }'; }
printf '%-6s %6s %10s %10s  %s\n' tool files wall_ms files_s detail
printf '%-6s %6s %10s %10s  %s\n' ours "$count" "$ours_ms" "$(rate "$ours_ms")" "$line"
printf '%-6s %6s %10s %10s  %s\n' sed "$count" "$sed_ms" "$(rate "$sed_ms")" "same bytes as ours: $same"
