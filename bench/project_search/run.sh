#!/bin/bash
# Project search against rg over the same folder in the same run: a literal word, a regular expression
# and a word ignoring case, then a word over a made folder of 100,000 small files (SMALL_FILES=n to change;
# 0 leaves it out), each with a cold page cache (needs root to drop it; said when it cannot) and a warm one. Prints per row
# the two processes' wall times, their ratio, their CPU times (user + system), both peak RSS figures
# (each of its own process) and, for ours, the search alone (its wall and CPU time from its start to its end inside the
# process, without loading the program), the time to the first result and the batch hand-overs. Hidden
# and binary files are left out by both. Our tool ends as soon as its figures are written, without freeing
# its results (which a searcher that prints as it goes does not hold).
#
#   [RUNS=n] bench/project_search/run.sh [build folder] [folder]     (defaults: 1, build, /usr/include)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
folder=${2:-/usr/include}
tool="$build/bin/qv_project_search_tool"
[ -x "$tool" ] || { echo "build it first: cmake -S . -B $build -DQV_BUILD_BENCHMARKS=ON && cmake --build $build --target qv_project_search_tool" >&2; exit 1; }
command -v rg >/dev/null || { echo "rg is missing (Debian package ripgrep)" >&2; exit 1; }

drop_caches() {
    sync
    if ! (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null; then
        echo "(cannot drop the page cache: not root or not allowed; the cold rows are warm)" >&2
    fi
}
# Wall seconds, peak RSS (KiB) and CPU seconds of one command, its output to $1. With RUNS=n (odd, default
# 1) the command runs n times (the cold rows dropping the cache before each) and the run of the median wall
# time is the one reported: on a loaded machine one run can take twice as long as the next.
#
# The wall time is the shell's clock around the command alone: time(1) counts in steps of 10 ms, as long
# as a whole warm search of rg's, and starting time(1) or date(1) costs several milliseconds on a virtual
# machine, which would add to both searchers alike and pull their ratio towards 1. The CPU times and the
# peak RSS come from a second run under time(1), from the same cache state.
export LC_ALL=C
runs=${RUNS:-1}
measure() {
    out=$1; cache=$2; shift 2
    : > "$out.walls"
    i=0
    while [ $i -lt "$runs" ]; do
        [ "$cache" = cold ] && drop_caches
        start=$EPOCHREALTIME
        "$@" > "$out.$i" 2>/dev/null || true
        end=$EPOCHREALTIME
        wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        [ "$cache" = cold ] && drop_caches
        /usr/bin/time -f "%M %U %S" -o "$out.time.$i" "$@" > /dev/null 2>&1 || true
        echo "$wall $(cat "$out.time.$i")" > "$out.time.$i"
        echo "$wall $i" >> "$out.walls"
        i=$((i + 1))
    done
    median=$(sort -n "$out.walls" | sed -n "$(( (runs + 1) / 2 ))p" | cut -d' ' -f2)
    cp "$out.$median" "$out"
    cp "$out.time.$median" "$out.time"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-6s %-22s %7s %7s %6s %8s %8s %9s %6s %10s %6s %9s %9s %8s %8s %s\n' cache pattern ours_s rg_s ratio ours_cpu rg_cpu search_s ratio search_cpu ratio ours_rss rg_rss first_ms matches batches
small=${SMALL_FILES:-100000}
if [ "$small" -gt 0 ]; then
    # 1,000 folders of small files, one in ten with the word.
    mkdir -p "$work/small"
    awk -v n="$small" -v dir="$work/small" 'BEGIN {
        for (i = 0; i < n; i++) {
            d = dir "/d" int(i / 100); if (i % 100 == 0) system("mkdir -p " d)
            f = d "/f" i ".c"
            printf "int value%d = %d;\n%s\nstatic int other%d;\n", i, i, (i % 10 == 0 ? "size_t needle;" : "int plain;"), i > f
            close(f)
        }
    }'
fi
rows="literal regex icase"
[ "$small" -gt 0 ] && rows="$rows small"
for kind in $rows; do
    where=$folder
    case $kind in
    literal) pattern='size_t'; ours="-F"; theirs="-F" ;;
    regex) pattern='\bstd::\w+_t\b'; ours="-e"; theirs="" ;;
    icase) pattern='error'; ours="-i -F"; theirs="-i -F" ;;
    small) pattern='size_t'; ours="-F"; theirs="-F"; where="$work/small" ;;
    esac
    for cache in cold warm; do
        # shellcheck disable=SC2086
        measure "$work/ours" $cache "$tool" $ours "$pattern" "$where"
        # shellcheck disable=SC2086
        measure "$work/rg" $cache rg -c --no-messages $theirs -- "$pattern" "$where"
        set -- $(cat "$work/ours.time"); ours_s=$1; ours_rss=$2; ours_cpu=$(awk -v u="$3" -v s="$4" 'BEGIN { printf "%.2f", u + s }')
        set -- $(cat "$work/rg.time"); rg_s=$1; rg_rss=$2; rg_cpu=$(awk -v u="$3" -v s="$4" 'BEGIN { printf "%.2f", u + s }')
        ratio=$(awk -v a="$ours_s" -v b="$rg_s" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        search_s=$(sed -n 's/.* ms \([0-9]*\) first_result_ms.*/\1/p' "$work/ours" | awk '{ printf "%.3f", $1 / 1000 }')
        search_ratio=$(awk -v a="$search_s" -v b="$rg_s" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        search_cpu=$(sed -n 's/.*search_cpu_ms \([0-9]*\).*/\1/p' "$work/ours" | awk '{ printf "%.2f", $1 / 1000 }')
        search_cpu_ratio=$(awk -v a="$search_cpu" -v b="$rg_cpu" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        first=$(sed -n 's/.*first_result_ms \([-0-9]*\).*/\1/p' "$work/ours")
        matches=$(sed -n 's/^matches \([0-9]*\).*/\1/p' "$work/ours")
        batches=$(sed -n 's/.*batches \([0-9]*\) first_batch_ms \([-0-9]*\) longest_batch_gap_ms \([-0-9]*\).*/\1 (first \2 ms, longest gap \3 ms)/p' "$work/ours")
        printf '%-6s %-22s %7s %7s %6s %8s %8s %9s %6s %10s %6s %9s %9s %8s %8s %s\n' $cache "$kind:$pattern" "$ours_s" "$rg_s" "$ratio" \
            "$ours_cpu" "$rg_cpu" "$search_s" "$search_ratio" "$search_cpu" "$search_cpu_ratio" "$ours_rss" "$rg_rss" "$first" "$matches" "$batches"
    done
done
