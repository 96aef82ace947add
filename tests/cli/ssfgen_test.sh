#!/usr/bin/env bash
# ssfgen end to end: the same seed writes the same bytes, a sheet holds
# exactly the cells asked for and reads without damage, the committed
# showcase sample is what the preset writes, and bad usage or a failed
# write gives the documented exit code.
#
#   ssfgen_test.sh SSFGEN SSFDUMP SHOWCASE_SAMPLE
set -euo pipefail

ssfgen=$1
ssfdump=$2
sample=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect_exit CODE COMMAND...: the command ends with CODE.
expect_exit() {
    local want=$1 got=0
    shift
    "$@" > "$tmp/out" 2> "$tmp/err" || got=$?
    [ "$got" -eq "$want" ] || fail "$* exited $got, expected $want: $(cat "$tmp/err")"
}

# Shapes: rows, columns, mix, layout.  They cover every mix and layout,
# one column, the widest sheet and the last row number.
shapes=(
    "1 1 numbers early"
    "7 3 text late"
    "50 23 mixed early"
    "40 17 mixed late"
    "9 1020 dates late"
    "12 9 dates early"
    "65535 1 numbers late"
    "3 1020 text early"
)

for shape in "${shapes[@]}"; do
    read -r rows cols mix layout <<< "$shape"
    args=(--rows "$rows" --cols "$cols" --mix "$mix" --layout "$layout")
    "$ssfgen" "${args[@]}" --seed 7 -o "$tmp/a.ssf"
    "$ssfgen" "${args[@]}" --seed 7 > "$tmp/b.ssf"
    cmp -s "$tmp/a.ssf" "$tmp/b.ssf" || fail "$shape: seed 7 wrote two different files"

    if ! "$ssfdump" "$tmp/a.ssf" > "$tmp/dump" 2> "$tmp/err"; then
        fail "$shape: does not read cleanly: $(cat "$tmp/err")"
        continue
    fi
    summary=$(tail -n 1 "$tmp/dump")
    [ "$summary" = "cells=$((rows * cols)) rows=$rows reads=1" ] ||
        fail "$shape: read as '$summary'"
    version=$(head -n 1 "$tmp/dump")
    [ "$version" = "version $([ "$layout" = early ] && echo 49 || echo 50) columns $cols" ] ||
        fail "$shape: header reads '$version'"
done

# Another seed, other values.
"$ssfgen" --rows 20 --cols 5 --mix mixed --seed 8 -o "$tmp/c.ssf"
"$ssfgen" --rows 20 --cols 5 --mix mixed --seed 9 -o "$tmp/d.ssf"
! cmp -s "$tmp/c.ssf" "$tmp/d.ssf" || fail "seeds 8 and 9 wrote the same file"

# The mixed sheet has what benchmarks and users expect of it: every cell
# kind, attributes, and texts longer than one 128-byte chunk.
"$ssfgen" --rows 200 --cols 16 --mix mixed -o "$tmp/m.ssf"
"$ssfdump" "$tmp/m.ssf" > "$tmp/dump"
for kind in " text " " number " " empty " " attr=1 "; do
    grep -q -- "$kind" "$tmp/dump" || fail "mixed sheet has no '$kind' cell"
done
grep -Eq '"[^"]{129,}"' "$tmp/dump" || fail "mixed sheet has no text over 128 bytes"

# The committed sample is what the preset writes.
"$ssfgen" --preset showcase -o "$tmp/showcase.ssf"
cmp -s "$tmp/showcase.ssf" "$sample" ||
    fail "samples/showcase.ssf differs from 'ssfgen --preset showcase'"

# Usage errors: 2.  Write failures: 1, and no half-written file.
expect_exit 2 "$ssfgen" --rows 0 -o "$tmp/x.ssf"
expect_exit 2 "$ssfgen" --rows 65536 -o "$tmp/x.ssf"
expect_exit 2 "$ssfgen" --cols 1021 -o "$tmp/x.ssf"
expect_exit 2 "$ssfgen" --mix words -o "$tmp/x.ssf"
expect_exit 2 "$ssfgen" --layout middle -o "$tmp/x.ssf"
expect_exit 2 "$ssfgen" --preset showcase --rows 5 -o "$tmp/x.ssf"
expect_exit 2 "$ssfgen" --preset nothing -o "$tmp/x.ssf"
[ ! -e "$tmp/x.ssf" ] || fail "a usage error created the output file"
expect_exit 0 "$ssfgen" --help
grep -q -- "--mix" "$tmp/out" || fail "--help does not list --mix"
expect_exit 0 "$ssfgen" --version
grep -q "^ssfgen " "$tmp/out" || fail "--version prints '$(cat "$tmp/out")'"

expect_exit 1 "$ssfgen" --rows 10 -o "$tmp/no/such/dir/x.ssf"
# A file size limit makes the write fail part way (EFBIG, with SIGXFSZ
# ignored): the partial file is removed.
(ulimit -f 64; trap '' XFSZ; exec "$ssfgen" --rows 5000 -o "$tmp/big.ssf") 2> "$tmp/err" &&
    fail "a write past the file size limit succeeded"
[ ! -e "$tmp/big.ssf" ] || fail "a failed write left $tmp/big.ssf behind"
# A pipe closed by its reader (SIGPIPE ignored): exit 1, and the pipe
# itself stays, as a device would.
mkfifo "$tmp/fifo"
head -c 1000 "$tmp/fifo" > /dev/null &
reader=$!
(trap '' PIPE; exec "$ssfgen" --rows 5000 -o "$tmp/fifo") 2> "$tmp/err" &&
    fail "a write to a closed pipe succeeded"
wait "$reader"
[ -p "$tmp/fifo" ] || fail "a failed write to a pipe removed the pipe"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "ssfgen: all checks passed"
