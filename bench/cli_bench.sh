#!/usr/bin/env bash
# ssfcat end to end: whole processes converting ssfgen sheets to CSV on
# /dev/null.  Reports cells/s, input MB/s and peak RSS per sheet, and the
# time of one small conversion (8192 rows x 16 = 131,072 cells).
#
#   bench/cli_bench.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds bin/ssfgen and bin/ssfcat (default: build); RUNS timed
# runs per large sheet (default 5; the small sheet gets 20 times as
# many).  Times are wall clock, best and median, with the sheet in the
# page cache (each is converted once before timing); cells/s and MB/s
# are from the best time.  Needs
# /usr/bin/time (Debian package time); hyperfine is used when present,
# a plain loop otherwise.  The sheets go to a temporary folder (about
# 1 GB), removed at the end.  SSFCAT_ARGS adds options to every
# conversion, e.g. SSFCAT_ARGS="--buffer-kb 64".
set -euo pipefail
case ${1:-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | sed '$d'; exit 0 ;; esac

build=${1:-build}
runs=${2:-5}
ssfgen=$build/bin/ssfgen
ssfcat=$build/bin/ssfcat
read -r -a extra <<< "${SSFCAT_ARGS:-}"
for tool in "$ssfgen" "$ssfcat" /usr/bin/time; do
    [ -x "$tool" ] || { echo "cli_bench: $tool is missing" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/cli_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name rows cols mix runs: the sheets measured.  The number sheets share
# their column count, so 1 M and 20 M cells differ only in rows.
sheets=(
    "numbers-1M 1000 1000 numbers $runs"
    "numbers-20M 20000 1000 numbers $runs"
    "mixed-1M 62500 16 mixed $runs"
    "text-1M 62500 16 text $runs"
    "small-131k 8192 16 numbers $((runs * 20))"
)

# seconds FILE N: the best and the median of N conversions, in seconds.
seconds() {
    local file=$1 n=$2
    if command -v hyperfine > /dev/null; then
        hyperfine -N --style none --warmup 1 --runs "$n" \
            --export-csv "$work/times.csv" \
            "$ssfcat --format csv ${extra[*]} $file" > /dev/null 2> "$work/hyperfine.err"
        awk -F, 'NR == 2 { print $7, $4 }' "$work/times.csv"
        return
    fi
    local start end i
    "$ssfcat" --format csv "${extra[@]}" "$file" > /dev/null
    for ((i = 0; i < n; i++)); do
        start=$(date +%s%N)
        "$ssfcat" --format csv "${extra[@]}" "$file" > /dev/null
        end=$(date +%s%N)
        echo $((end - start))
    done | sort -n | awk '{ t[NR] = $1 / 1e9 }
        END { print t[1], t[int((NR + 1) / 2)] }'
}

# peak_rss_kib FILE: the conversion's maximum resident set size.
peak_rss_kib() {
    /usr/bin/time -f %M -o "$work/rss" "$ssfcat" --format csv "${extra[@]}" "$1" > /dev/null
    tail -n 1 "$work/rss"
}

echo "| sheet | cells | input MB | CSV MB | best | median | cells/s | input MB/s | peak RSS |"
echo "|---|---|---|---|---|---|---|---|---|"
for sheet in "${sheets[@]}"; do
    read -r name rows cols mix n <<< "$sheet"
    file=$work/$name.ssf
    "$ssfgen" --rows "$rows" --cols "$cols" --mix "$mix" -o "$file"
    cells=$((rows * cols))
    bytes=$(stat -c %s "$file")
    csv_bytes=$("$ssfcat" --format csv "${extra[@]}" "$file" | wc -c)
    read -r best median <<< "$(seconds "$file" "$n")"
    rss=$(peak_rss_kib "$file")
    awk -v n="$name" -v c="$cells" -v b="$bytes" -v o="$csv_bytes" \
        -v s="$best" -v m="$median" -v r="$rss" 'BEGIN {
        printf "| %s | %d | %.1f | %.1f | %.1f ms | %.1f ms | %.1f M | %.0f | %.1f MiB |\n",
               n, c, b / 1e6, o / 1e6, s * 1e3, m * 1e3, c / s / 1e6,
               b / s / 1e6, r / 1024 }'
    rm -f "$file"
done
