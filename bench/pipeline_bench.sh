#!/usr/bin/env bash
# One large file to CSV and JSON Lines: this build's ssfcat beside a
# baseline's, side by side in one run, on 4 cores and on 1, with the
# outputs compared byte for byte.  The baseline is a build of another
# revision (the walk and the rendering on one thread), made here when it
# is missing:
#
#   bench/pipeline_bench.sh [BUILD_DIR] [BASELINE_REV] [RUNS] [STAGES_REV]
#
# BUILD_DIR holds bin/ssfgen and bin/ssfcat (default: build);
# BASELINE_REV defaults to bb7ab91~1 (the last revision without the
# walk on its own thread); RUNS timed runs per case (default 5).  Then
# where the walk's thread spends its work, this build beside STAGES_REV
# (default a996a9e, the walk before its callbacks were trimmed; "none"
# skips it), in instructions a cell by callgrind over 2 M cells of the
# wide sheet's shape: the module's walk, the reader's callbacks, the
# batches' stores, the rest (libc), and the caller's thread whole.  The
# "open" rows time a run to the first cell (--max-cells 1).  Times
# are wall clock, best and median, the two builds taking turns run by
# run (a change in the machine's load meets both alike), with the sheet in the page
# cache; the sheets (about 0.5 GB) and the baseline builds go to a
# temporary folder removed at the end; peak RSS is this build's on 4
# cores.  Needs taskset (util-linux), /usr/bin/time (time) and valgrind.
set -euo pipefail

build=${1:-build}
rev=${2:-bb7ab91~1}
runs=${3:-5}
stages_rev=${4:-a996a9e}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pipeline_bench.XXXXXX")
trap 'for s in base-src stages-src; do git -C "$here" worktree remove --force "$work/$s" 2>/dev/null; done; rm -rf "$work"' EXIT

# build_at REV NAME: ssfcat and the module of REV in $work/NAME.
build_at() {
    echo "baseline: building $1" >&2
    git -C "$here" worktree add --detach "$work/$2-src" "$1" > /dev/null 2>&1
    cmake -S "$work/$2-src" -B "$work/$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF -DSSF_PYTHON=OFF -DSSF_VIEWER=OFF > /dev/null
    cmake --build "$work/$2" --target ssfcat ssffilter > /dev/null
}
build_at "$rev" base
base=$work/base/bin/ssfcat
new=$build/bin/ssfcat

# Seconds of one run of a command, output discarded; a run stopped at
# its cell limit (exit 6) counts.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null || [ $? -eq 6 ]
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
    # To the first cell: the opening and the module's pre-scan of the
    # whole file, before any thread starts.
    read -r bb bm nb nm < <(take_turns "$n" "$cpus4" --max-cells 1 "$sheet")
    printf '%-12s %-6s %-5s %10.3f %10.3f %10.3f %10.3f %7.2fx\n' "$name" open 4 \
        "$bb" "$bm" "$nb" "$nm" "$(awk -v b="$bb" -v n="$nb" 'BEGIN { print b / n }')"
    rm -f "$sheet"
done

[ "$stages_rev" = none ] && exit 0
build_at "$stages_rev" stages

# Instructions a cell of one thread's callgrind profile, by whose code
# ran: the module (namespace ssf, the Vw entries), the reader, the
# converter (on the walk's thread: the batches' stores), the rest.
by_stage() {
    callgrind_annotate --auto=no --threshold=100 "$1" 2>/dev/null | awk -v cells="$2" '
        /PROGRAM TOTALS/ { next }
        /^ *[0-9,]+ / {
            ir = $1; gsub(",", "", ir)
            if ($0 ~ /:(ssf::|Vw[A-Z])/) m += ir
            else if ($0 ~ /:ssfreader::/) r += ir
            else if ($0 ~ /:ssfconvert::/) c += ir
            else o += ir
        }
        END { printf "%7.1f %9.1f %9.1f %6.1f %8.1f", m / cells, r / cells, c / cells, o / cells,
              (r + c + o) / cells }'
}

# The profile of the thread whose functions include a name.
thread_with() {
    grep -l "$1" "$work"/cg.out.* | head -1
}

stage_rows=2000
stage_cols=1000
stage_cells=$((stage_rows * stage_cols))
stage_sheet=$work/stages.ssf
"$build/bin/ssfgen" --rows $stage_rows --cols $stage_cols --mix numbers -o "$stage_sheet"
echo
echo "instructions a cell, 2 M cells ($stage_rows x $stage_cols numbers) to CSV, callgrind:"
printf '%-10s %7s %9s %9s %6s %8s %8s\n' build module reader batches other \
    not-module caller
for which in "stages $work/stages/bin/ssfcat" "this $new"; do
    read -r label cat <<< "$which"
    rm -f "$work"/cg.out.*
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$work/cg.out.%p" \
        "$cat" --format csv "$stage_sheet" > /dev/null 2> /dev/null
    walk=$(thread_with 'Batcher::OnCell')
    caller=$(thread_with 'ReadPipelined')
    total=$(callgrind_annotate "$caller" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
    [ "$label" = stages ] && label=$stages_rev
    printf '%-10s %s %8.1f\n' "$label" "$(by_stage "$walk" $stage_cells)" \
        "$(awk -v t="$total" -v n=$stage_cells 'BEGIN { print t / n }')"
done
