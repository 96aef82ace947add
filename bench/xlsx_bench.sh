#!/usr/bin/env bash
# The spreadsheet outputs end to end: whole ssfcat processes converting
# ssfgen sheets to --format xlsx (or ods), this build beside a baseline build in
# the same run (the same sheets, interleaved by hyperfine), in cells per
# second; then a profile of this build's conversion of the mixed sheet,
# by shared object and by function (perf, following the child process
# that finishes the workbook).
#
#   bench/xlsx_bench.sh [BUILD_DIR] [BASELINE_SSFCAT] [RUNS] [FORMAT]
#
# BUILD_DIR holds bin/ssfgen and bin/ssfcat (default: build); the
# baseline is another build's ssfcat (default: none, this build alone);
# RUNS timed runs per sheet and build (default 5); FORMAT xlsx (the
# default) or ods.  Times are wall
# clock, best of RUNS, with the sheet in the page cache.  The sheets and
# workbooks go to a temporary folder (about 100 MB), removed at the end.
# Needs hyperfine; the profile needs perf and is skipped without it.
set -euo pipefail

build=${1:-build}
baseline=${2:-}
runs=${3:-5}
format=${4:-xlsx}
ssfgen=$build/bin/ssfgen
ssfcat=$build/bin/ssfcat
for tool in "$ssfgen" "$ssfcat" ${baseline:+"$baseline"}; do
    [ -x "$tool" ] || { echo "xlsx_bench: $tool is missing" >&2; exit 2; }
done
command -v hyperfine > /dev/null || { echo "xlsx_bench: needs hyperfine" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/xlsx_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name rows cols mix: the sheets measured, a million cells each.
sheets=(
    "numbers-1M 1000 1000 numbers"
    "mixed-1M 62500 16 mixed"
    "text-1M 62500 16 text"
)

printf '%-12s %14s %14s\n' sheet "this build" "baseline"
for entry in "${sheets[@]}"; do
    read -r name rows cols mix <<< "$entry"
    sheet=$work/$name.ssf
    "$ssfgen" --rows "$rows" --cols "$cols" --mix "$mix" -o "$sheet"
    commands=("$ssfcat --format $format -o $work/this.$format $sheet")
    [ -n "$baseline" ] && commands+=("$baseline --format $format -o $work/baseline.$format $sheet")
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$work/times.csv" \
        "${commands[@]}" > /dev/null 2> "$work/hyperfine.err"
    cells=$((rows * cols))
    awk -F, -v name="$name" -v cells="$cells" '
        NR > 1 { best[NR - 1] = $7 }
        END {
            this = sprintf("%.2fM/s", cells / best[1] / 1e6)
            base = best[2] ? sprintf("%.2fM/s", cells / best[2] / 1e6) : "-"
            printf "%-12s %14s %14s\n", name, this, base
        }' "$work/times.csv"
done

command -v perf > /dev/null || { echo "(no perf: profile skipped)"; exit 0; }
sheet=$work/mixed-1M.ssf
if perf record -q -g -o "$work/perf.data" "$ssfcat" --format "$format" -o "$work/this.$format" \
        "$sheet" 2> "$work/perf.err"; then
    echo
    echo "profile of mixed-1M, by shared object:"
    perf report -i "$work/perf.data" --no-children --sort dso -g none 2> /dev/null |
        grep '%' | head -8
    echo "by function:"
    perf report -i "$work/perf.data" --no-children --sort dso,sym -g none 2> /dev/null |
        grep '%' | head -15
else
    echo "(perf record failed: profile skipped)"
fi
