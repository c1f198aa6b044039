#!/usr/bin/env bash
# Runs every fuzz harness of the fuzz build for FUZZ_SECONDS (default 60) each, side by side, and
# prints per harness: executions, coverage (edges reached), corpus size and findings.
#
# Seeds are read from fuzz/corpus/<harness>/ (and boards/ for the board and boot harnesses) and are
# never written: what a run learns goes to build/fuzz/work/<harness>/, its logs to
# build/fuzz/logs/. A finding (crash, sanitizer report, timeout, out of memory) is copied to
# fuzz/regressions/<harness>/, which `make test` replays with the ordinary build: commit it with
# the fix. Exit status: 0 without findings, 1 with.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
bin=build/fuzz/fuzz
out=build/fuzz
harnesses=(board location boot)
declare -A extra_seeds=([board]=boards [boot]=boards [location]=)
declare -A dict=([board]=fuzz/board.dict [boot]=fuzz/board.dict [location]=)
# A whole boot on the slowest board takes about a second instrumented; a unit ten times slower
# than that is a hang.
declare -A timeout_s=([board]=10 [location]=5 [boot]=30)

mkdir -p "$out/logs"
pids=()
for h in "${harnesses[@]}"; do
  mkdir -p "$out/work/$h" "$out/findings/$h"
  rm -f "$out/findings/$h"/*
  args=(-max_total_time="$seconds" -print_final_stats=1 -timeout="${timeout_s[$h]}" -rss_limit_mb=2048
        -max_len=65536 -artifact_prefix="$out/findings/$h/")
  [ -n "${dict[$h]}" ] && args+=(-dict="${dict[$h]}")
  seeds=(fuzz/corpus/"$h")
  [ -n "${extra_seeds[$h]}" ] && seeds+=("${extra_seeds[$h]}")
  "$bin/$h-fuzz" "${args[@]}" "$out/work/$h" "${seeds[@]}" >"$out/logs/$h.log" 2>&1 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

found=0
printf '%-10s %12s %10s %8s %9s  %s\n' harness executions coverage corpus seconds findings
for h in "${harnesses[@]}"; do
  log="$out/logs/$h.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
  [ -z "$execs" ] && execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
  findings=()
  for f in "$out/findings/$h"/{crash,leak,timeout,oom}-*; do
    [ -e "$f" ] || continue
    mkdir -p "fuzz/regressions/$h"
    cp "$f" "fuzz/regressions/$h/"
    findings+=("fuzz/regressions/$h/$(basename "$f")")
  done
  printf '%-10s %12s %10s %8s %9s  %s\n' "$h" "${execs:-?}" "${cov:-?}" "${corp:-?}" "$seconds" \
    "$([ ${#findings[@]} -eq 0 ] && echo none || echo "${findings[*]}")"
  if [ ${#findings[@]} -gt 0 ]; then
    found=1
    grep -m1 -E 'ERROR: |runtime error|SUMMARY' "$log" | sed "s/^/  $h: /" || true
  fi
done
echo "logs: $out/logs/  learned inputs: $out/work/"
exit $found
