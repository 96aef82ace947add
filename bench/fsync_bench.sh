#!/usr/bin/env bash
# The cost of syncing kept outputs: a batch of 1,000 small sheets (20
# rows x 5 columns) converted with --output-dir to CSV, and loaded into
# one SQLite database, each with and without --no-fsync, -j 1 and every
# core.  Seconds (best of RUNS) and files/s side by side, and the ratio.
# The work folder must be on the disk being measured: a tmpfs syncs for
# free.
#
#   bench/fsync_bench.sh [BUILD_DIR] [RUNS] [WORK_PARENT]
#
# BUILD_DIR holds bin/ssfgen and bin/ssfcat (default: build); RUNS timed
# runs of each measurement (default 3); WORK_PARENT is where the
# temporary folder goes (default: BUILD_DIR), removed at the end.
set -euo pipefail
case ${1:-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | sed '$d'; exit 0 ;; esac

build=${1:-build}
runs=${2:-3}
parent=${3:-$build}
ssfgen=$build/bin/ssfgen
ssfcat=$build/bin/ssfcat
for tool in "$ssfgen" "$ssfcat"; do
    [ -x "$tool" ] || { echo "fsync_bench: $tool is missing" >&2; exit 2; }
done
work=$(mktemp -d "$parent/fsync_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "work folder on: $(df -T "$work" | awk 'NR == 2 { print $2 " (" $1 ")" }')"

files=1000
mkdir -p "$work/in"
"$ssfgen" --rows 20 --cols 5 --mix mixed --seed 1 -o "$work/one.ssf"
for ((i = 1; i <= files; i++)); do cp "$work/one.ssf" "$work/in/s$i.ssf"; done
ls "$work"/in/*.ssf > "$work/list"

# best_seconds SETUP COMMAND...: the best wall time of RUNS runs of the
# command, each after the setup command, in seconds.
best_seconds() {
    local setup=$1 best="" start end t i
    shift
    for ((i = 0; i < runs; i++)); do
        $setup
        sync
        start=$(date +%s%N)
        "$@" > /dev/null 2>&1
        end=$(date +%s%N)
        t=$((end - start))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    awk -v t="$best" 'BEGIN { printf "%.3f", t / 1e9 }'
}

clear_out() { rm -rf "$work/out" "$work/all.db"; }

printf '%-22s %10s %10s %12s %12s %7s\n' "output" "synced s" "files/s" "--no-fsync s" "files/s" "ratio"
row() {
    local name=$1 synced unsynced
    shift
    synced=$(best_seconds clear_out "$ssfcat" "$@")
    unsynced=$(best_seconds clear_out "$ssfcat" --no-fsync "$@")
    awk -v n="$name" -v a="$synced" -v b="$unsynced" -v f="$files" 'BEGIN {
        printf "%-22s %10.3f %10.0f %12.3f %12.0f %6.1fx\n", n, a, f / a, b, f / b, a / b }'
}
row "csv, -j 1" --format csv -j 1 --output-dir "$work/out" --files-from "$work/list"
row "csv, every core" --format csv --output-dir "$work/out" --files-from "$work/list"
row "sqlite, one database" --format sqlite -o "$work/all.db" --files-from "$work/list"
