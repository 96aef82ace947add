#!/usr/bin/env bash
# One large file to CSV and JSON Lines: this build's ssfcat beside a
# baseline's, side by side in one run, on 4 cores and on 1, with the
# outputs compared byte for byte.  The baseline is a build of another
# revision (the walk and the rendering on one thread), made here when it
# is missing:
#
#   bench/pipeline_bench.sh [BUILD_DIR] [BASELINE_REV] [RUNS]
#
# BUILD_DIR holds bin/ssfgen and bin/ssfcat (default: build);
# BASELINE_REV defaults to bb7ab91~1 (the last revision without the
# walk on its own thread); RUNS timed runs per case (default 5).  Times
# are wall clock, best and median, the two builds taking turns run by
# run (a change in the machine's load meets both alike), with the sheet in the page
# cache; the sheets (about 0.5 GB) and the baseline build go to a
# temporary folder removed at the end; peak RSS is this build's on 4
# cores.  Needs taskset (util-linux) and /usr/bin/time (time).
set -euo pipefail

build=${1:-build}
rev=${2:-bb7ab91~1}
runs=${3:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pipeline_bench.XXXXXX")
trap 'git -C "$here" worktree remove --force "$work/src" 2>/dev/null; rm -rf "$work"' EXIT

echo "baseline: building $rev" >&2
git -C "$here" worktree add --detach "$work/src" "$rev" > /dev/null 2>&1
cmake -S "$work/src" -B "$work/base" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DSSF_PYTHON=OFF -DSSF_VIEWER=OFF > /dev/null
cmake --build "$work/base" --target ssfcat ssffilter > /dev/null
base=$work/base/bin/ssfcat
new=$build/bin/ssfcat

# Seconds of one run of a command, output discarded.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

# The best and median of a list of times.
best_median() {
    sort -n | awk '{ t[NR] = $1 } END { printf "%s %s\n", t[1], t[int((NR + 1) / 2)] }'
}

# Best and median of RUNS turns of the baseline and this build:
# "base-best base-median new-best new-median".
take_turns() {
    local n=$1 cpus=$2 i
    shift 2
    : > "$work/base.t"
    : > "$work/new.t"
    seconds taskset -c "$cpus" "$base" "$@" > /dev/null  # warm-up
    for ((i = 0; i < n; i++)); do
        seconds taskset -c "$cpus" "$base" "$@" >> "$work/base.t"
        seconds taskset -c "$cpus" "$new" "$@" >> "$work/new.t"
    done
    echo "$(best_median < "$work/base.t") $(best_median < "$work/new.t")"
}

# name rows cols mix
sheets=(
    "numbers-20M 20000 1000 numbers"
    "mixed-5M 65535 80 mixed"
    "small-131k 8192 16 numbers"
)
cpus4=0-3

printf '%-12s %-6s %-5s %10s %10s %10s %10s %8s %9s %s\n' sheet format cores \
    base-best base-median new-best new-median speedup peak-KiB output
for spec in "${sheets[@]}"; do
    read -r name rows cols mix <<< "$spec"
    sheet=$work/$name.ssf
    "$build/bin/ssfgen" --rows "$rows" --cols "$cols" --mix "$mix" -o "$sheet"
    for format in csv jsonl; do
        "$base" --format "$format" "$sheet" > "$work/base.out"
        "$new" --format "$format" "$sheet" > "$work/new.out"
        same=$(cmp -s "$work/base.out" "$work/new.out" && echo identical || echo DIFFERENT)
        rm -f "$work/base.out" "$work/new.out"
        n=$runs
        [ "$name" = small-131k ] && n=$((runs * 20))
        peak=$(/usr/bin/time -f %M taskset -c $cpus4 "$new" --format "$format" "$sheet" 2>&1 > /dev/null)
        for cores in 4 1; do
            cpus=$cpus4
            [ "$cores" = 1 ] && cpus=0
            read -r bb bm nb nm < <(take_turns "$n" "$cpus" --format "$format" "$sheet")
            printf '%-12s %-6s %-5s %10.3f %10.3f %10.3f %10.3f %7.2fx %9s %s\n' "$name" "$format" \
                "$cores" "$bb" "$bm" "$nb" "$nm" "$(awk -v b="$bb" -v n="$nb" 'BEGIN { print b / n }')" \
                "$peak" "$same"
        done
    done
    rm -f "$sheet"
done
