#!/bin/sh
# The word completion scan against grep -oE '[A-Za-z_]\w*' | sort -u over the same C sources in the same
# run, at about 1 MB and 10 MB: our scan alone (the file parsed beforehand, as the editor has it), the
# distinct words each finds (ours leaves out strings and comments, grep does not), and how soon a scan
# cancelled a quarter of the way through returns.
#
#   bench/word_scan/run.sh [build folder] [source folder]     (defaults: build, /usr/include)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
sources=${2:-/usr/include}
tool="$build/bin/qv_word_scan_tool"
[ -x "$tool" ] || { echo "build it first: cmake -S . -B $build -DQV_BUILD_BENCHMARKS=ON && cmake --build $build --target qv_word_scan_tool" >&2; exit 1; }
export QV_RESOURCES_DIR="$build/resources"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One C file of the wanted size from the headers of the source folder.
make_source() {
    bytes=$1; out=$2
    : > "$out"
    find "$sources" -name '*.h' -type f | sort | while read -r f; do
        cat "$f" >> "$out"
        [ "$(wc -c < "$out")" -ge "$bytes" ] && break
    done
    head -c "$bytes" "$out" > "$out.cut" && mv "$out.cut" "$out"
}
printf '%-6s %9s %9s %7s %9s %9s %11s\n' size ours_ms grep_ms ratio ours_words grep_words cancel_ms
for size in 1 10; do
    src="$work/source_$size.c"
    make_source $((size * 1000 * 1000)) "$src"
    line=$("$tool" source.c "$src")
    ours_ms=$(echo "$line" | sed -n 's/.*scan_ms \([0-9]*\).*/\1/p')
    ours_words=$(echo "$line" | sed -n 's/.* words \([0-9]*\).*/\1/p')
    cancel=$(echo "$line" | sed -n 's/.*cancel_latency_ms \([0-9.]*\).*/\1/p')
    start=$(date +%s%N)
    grep_words=$(LC_ALL=C grep -oE '[A-Za-z_]\w*' "$src" | LC_ALL=C sort -u | wc -l)
    grep_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    ratio=$(awk -v a="$ours_ms" -v b="$grep_ms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    printf '%-6s %9s %9s %7s %9s %9s %11s\n' "${size}MB" "$ours_ms" "$grep_ms" "$ratio" "$ours_words" "$grep_words" "$cancel"
done
