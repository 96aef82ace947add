#!/usr/bin/env bash
# The spreadsheet outputs end to end: whole ssfcat processes converting
# ssfgen sheets to --format xlsx (or ods), this build beside a baseline build in
# the same run (the same sheets, interleaved by hyperfine), in cells per
# second and peak resident memory; then a profile of this build's
# conversion of the mixed sheet, by shared object and by function (perf).
#
#   bench/xlsx_bench.sh [BUILD_DIR] [BASELINE_SSFCAT] [RUNS] [FORMAT] [CPU]
#
# BUILD_DIR holds bin/ssfgen and bin/ssfcat (default: build); the
# baseline is another build's ssfcat (default: none, this build alone);
# RUNS timed runs per sheet and build (default 5; the 20 M-cell sheets
# take one, after no warm-up); FORMAT xlsx (the default) or ods; CPU,
# when given, the one core every conversion is pinned to (taskset -c).
# Times are wall clock, best of RUNS, with the sheet in the page cache;
# memory is the peak resident set of one more run (/usr/bin/time).  The
# sheets and workbooks go to a temporary folder (about 1 GB), removed at
# the end.  Needs hyperfine; the profile needs perf and is skipped
# without it.
set -euo pipefail

build=${1:-build}
baseline=${2:-}
runs=${3:-5}
format=${4:-xlsx}
cpu=${5:-${XLSX_BENCH_CPU:-}}
ssfgen=$build/bin/ssfgen
ssfcat=$build/bin/ssfcat
for tool in "$ssfgen" "$ssfcat" ${baseline:+"$baseline"}; do
    [ -x "$tool" ] || { echo "xlsx_bench: $tool is missing" >&2; exit 2; }
done
command -v hyperfine > /dev/null || { echo "xlsx_bench: needs hyperfine" >&2; exit 2; }
pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")
work=$(mktemp -d "${TMPDIR:-/tmp}/xlsx_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name rows cols mix: the sheets measured.
sheets=(
    "numbers-1M 1000 1000 numbers"
    "mixed-1M 62500 16 mixed"
    "text-1M 62500 16 text"
    "numbers-20M 20000 1000 numbers"
    "mixed-20M 20000 1000 mixed"
)

# Peak resident memory of a command, in MiB.
peak() {
    /usr/bin/time -f %M -o "$work/rss" "${pin[@]}" "$@" > /dev/null 2>&1
    awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"
}

printf '%-12s %12s %10s %12s %10s\n' sheet "this build" "peak MiB" "baseline" "peak MiB"
for entry in "${sheets[@]}"; do
    read -r name rows cols mix <<< "$entry"
    sheet=$work/$name.ssf
    "$ssfgen" --rows "$rows" --cols "$cols" --mix "$mix" -o "$sheet"
    this=(${pin[@]+"${pin[@]}"} "$ssfcat" --format "$format" -o "$work/this.$format" "$sheet")
    base=(${pin[@]+"${pin[@]}"} "$baseline" --format "$format" -o "$work/baseline.$format" "$sheet")
    commands=("${this[*]}")
    [ -n "$baseline" ] && commands+=("${base[*]}")
    timing=(--warmup 1 --runs "$runs")
    [ $((rows * cols)) -gt 5000000 ] && timing=(--runs 1)
    hyperfine -N --style none "${timing[@]}" --export-csv "$work/times.csv" \
        "${commands[@]}" > /dev/null 2> "$work/hyperfine.err"
    thisPeak=$(peak "${this[@]:${#pin[@]}}")
    basePeak=-
    [ -n "$baseline" ] && basePeak=$(peak "${base[@]:${#pin[@]}}")
    rm -f "$work/this.$format" "$work/baseline.$format"
    cells=$((rows * cols))
    awk -F, -v name="$name" -v cells="$cells" -v tp="$thisPeak" -v bp="$basePeak" '
        NR > 1 { best[NR - 1] = $7 }
        END {
            this = sprintf("%.2fM/s", cells / best[1] / 1e6)
            base = best[2] ? sprintf("%.2fM/s", cells / best[2] / 1e6) : "-"
            printf "%-12s %12s %10s %12s %10s\n", name, this, tp, base, bp
        }' "$work/times.csv"
    rm -f "$sheet"
done

sheet=$work/mixed-1M.ssf
"$ssfgen" --rows 62500 --cols 16 --mix mixed -o "$sheet"
command -v perf > /dev/null || { echo "(no perf: profile skipped)"; exit 0; }
if perf record -q -g -o "$work/perf.data" "$ssfcat" --format "$format" -o "$work/this.$format" \
        "$sheet" 2> "$work/perf.err"; then
    echo
    echo "profile of mixed-1M, by shared object:"
    perf report -i "$work/perf.data" --no-children --sort dso -g none 2> /dev/null |
        grep '%' | head -8 || true
    echo "by function:"
    perf report -i "$work/perf.data" --no-children --sort dso,sym -g none 2> /dev/null |
        grep '%' | head -15 || true
else
    echo "(perf record failed: profile skipped)"
fi
