#!/usr/bin/env bash
# Runs every fuzz target of a build made with -DSSF_FUZZ=ON for a bounded
# time, then replays the committed corpus and every input that ever failed.
#
#   fuzz/run.sh <build dir>        (FUZZ_SECONDS per target, default 30)
#
# Each target fuzzes a scratch copy of its committed corpus with the
# dictionary; findings land in the scratch dir's artifacts.  Exits nonzero
# when any target fails.  Builds nothing itself.
set -u
case ${1:-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | sed '$d'; exit 0 ;; esac
build=${1:?usage: fuzz/run.sh <build dir>}
seconds=${FUZZ_SECONDS:-30}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ssf-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
for t in fuzz_document fuzz_resume fuzz_stream fuzz_convert; do
  bin="$build/bin/$t"
  if [ ! -x "$bin" ]; then
    echo "$t: FAILED (no binary at $bin)"
    failed=$((failed + 1))
    continue
  fi
  work="$scratch/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$here/corpus/$t/"* "$work/corpus/" 2>/dev/null
  ok=1
  "$bin" -dict="$here/dict/ssf.dict" -max_total_time="$seconds" -print_final_stats=1 \
         -timeout=60 -rss_limit_mb=4096 -max_len=4096 \
         -artifact_prefix="$work/artifacts/" "$work/corpus" > "$work/fuzz.log" 2>&1 || ok=0
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -1)
  stats=$(grep -E '^#[0-9]+' "$work/fuzz.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')
  # The committed corpus and the regressions, each input once.
  mapfile -t replay < <(find "$here/corpus/$t" "$here/regressions/$t" -type f ! -name '.*' 2>/dev/null | sort)
  if [ "${#replay[@]}" -gt 0 ]; then
    "$bin" -runs=1 "${replay[@]}" > "$work/replay.log" 2>&1 || ok=0
  fi
  if [ "$ok" = 1 ]; then
    echo "$t: passed, ${execs:-0} executions, ${stats:-cov: ? ft: ?}, ${#replay[@]} replayed"
    passed=$((passed + 1))
  else
    echo "$t: FAILED, ${execs:-0} executions, ${stats:-cov: ? ft: ?}"
    grep -E 'FINDING|ERROR: |SUMMARY|Test unit written' "$work/fuzz.log" "$work/replay.log" 2>/dev/null | head -20
    mkdir -p "${FUZZ_ARTIFACTS:-$build/fuzz-artifacts}/$t"
    cp "$work/artifacts/"* "${FUZZ_ARTIFACTS:-$build/fuzz-artifacts}/$t/" 2>/dev/null
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
