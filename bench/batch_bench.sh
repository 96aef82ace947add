#!/usr/bin/env bash
# Batch conversion: 200 generated sheets of 50,000 cells each (5000 rows
# x 10 columns, mixed) converted to CSV with ssfcat --output-dir, with
# -j 1, 2, 4, ... and every core; files/s, cells/s and the speed-up over
# -j 1, in all and per thread (the scaling target is 0.7 a core).  On a
# machine that others use, the rows below the free core count are the
# ones that measure ssfcat.  Then the limit: the far-cell file (one text at
# row 65535, column 1020: 66.8 million positions from 57 bytes) stopped
# at --max-cells 1000000, and walked whole with --trim.
#
#   bench/batch_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds bin/ssfgen, bin/ssfcat and bin/far_sheet (default:
# build); RUNS timed runs of each measurement (default 3), the best is
# reported.  Inputs and outputs go to a temporary folder (about 150 MB),
# removed at the end.  Each batch is run once before timing, so the
# sheets are in the page cache.
set -euo pipefail
case ${1:-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | sed '$d'; exit 0 ;; esac

build=${1:-build}
runs=${2:-3}
ssfgen=$build/bin/ssfgen
ssfcat=$build/bin/ssfcat
far_sheet=$build/bin/far_sheet
for tool in "$ssfgen" "$ssfcat" "$far_sheet"; do
    [ -x "$tool" ] || { echo "batch_bench: $tool is missing" >&2; exit 2; }
done
cores=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/batch_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

files=200
rows=5000
cols=10
mkdir -p "$work/in"
for ((i = 1; i <= files; i++)); do
    "$ssfgen" --rows "$rows" --cols "$cols" --mix mixed --seed "$i" -o "$work/in/s$i.ssf"
done
ls "$work"/in/*.ssf > "$work/list"
cells=$((files * rows * cols))
input_mb=$(du -sm "$work/in" | cut -f1)

# best_seconds COMMAND...: the best wall time of RUNS runs, in seconds.
# The command's own exit code is not checked here (a limit ends with 6).
best_seconds() {
    local best="" start end t i
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" > /dev/null 2>&1 || true
        end=$(date +%s%N)
        t=$((end - start))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    awk -v t="$best" 'BEGIN { printf "%.4f", t / 1e9 }'
}

batch() {
    "$ssfcat" --format csv -j "$1" --output-dir "$work/out-$1" --files-from "$work/list"
}

jobs=()
for ((j = 1; j < cores; j *= 2)); do jobs+=("$j"); done
jobs+=("$cores")

echo "Batch: $files sheets of $((rows * cols)) cells ($input_mb MB), CSV, $cores cores"
echo
echo "| -j | seconds | files/s | cells/s | speed-up | per thread |"
echo "|---|---|---|---|---|---|"
serial=""
for j in "${jobs[@]}"; do
    batch "$j" 2> /dev/null
    if ! diff -r "$work/out-1" "$work/out-$j" > /dev/null; then
        echo "batch_bench: -j $j wrote other bytes than -j 1" >&2
        exit 1
    fi
    t=$(best_seconds batch "$j")
    serial=${serial:-$t}
    awk -v j="$j" -v f="$files" -v c="$cells" -v s="$serial" -v t="$t" 'BEGIN {
        printf "| %d | %.3f | %.0f | %.1f M | %.2f | %.2f |\n", j, t, f / t, c / t / 1e6,
               s / t, s / t / j }'
done

# peak_rss COMMAND...: the command's maximum resident set size in KiB
# (needs /usr/bin/time, Debian package time; "-" without it).
peak_rss() {
    if [ ! -x /usr/bin/time ]; then echo "-"; return; fi
    /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null 2>&1 || true
    echo "$(tail -n 1 "$work/rss") KiB"
}

far=$work/far.ssf
blocks=$work/far-4-blocks.ssf
"$far_sheet" "$far"
"$far_sheet" "$blocks" 4
code=0
"$ssfcat" --max-cells 1000000 "$far" > /dev/null 2>&1 || code=$?
[ "$code" -eq 6 ] || { echo "batch_bench: the limit ended with $code, not 6" >&2; exit 1; }
echo
echo "Far-cell file ($(stat -c %s "$far") bytes, 66,845,700 positions; 4 blocks of it:"
echo "$(stat -c %s "$blocks") bytes, 267 million positions)"
echo
echo "| run | seconds | output | peak RSS |"
echo "|---|---|---|---|"
runs_of() {
    local label=$1 output=$2
    shift 2
    echo "| $label | $(best_seconds "$@") | $output | $(peak_rss "$@") |"
}
runs_of "--max-cells 1000000 (exit 6)" "none" "$ssfcat" --max-cells 1000000 "$far"
runs_of "--trim, the whole walk" "$("$ssfcat" --trim "$far" | wc -c) bytes" "$ssfcat" --trim "$far"
runs_of "4 blocks, --trim, default limit (exit 6)" \
    "$("$ssfcat" --trim "$blocks" 2> /dev/null | wc -c) bytes" "$ssfcat" --trim "$blocks"
