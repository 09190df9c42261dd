#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (preset fuzz) and runs each for a bounded time, starting from its
# committed seed corpus and every regression kept for it. A crash, a leak, a timeout or a broken rule
# fails the run; the input behind it is copied to Tests/Fuzz/regressions/<target>/, where the ordinary
# tests replay it from then on. JORV_FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${JORV_FUZZ_SECONDS:-60}
cores=$(nproc)

cmake --preset fuzz
cmake --build --preset fuzz -j "$cores"

# The targets are listed once, in Tests/Fuzz/Fuzz.cmake; the configure writes them here.
mapfile -t targets <build/fuzz/fuzz-targets.txt
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-test: build/fuzz/fuzz-targets.txt names no targets" >&2
  exit 1
fi

run=build/fuzz/run
rm -rf "$run"

# One target: a scratch corpus of its own, so the committed corpus stays the handful of seeds.
fuzz_one() {
  local target=$1 dir=$run/$1
  mkdir -p "$dir/corpus" "$dir/artifacts"
  local seeds=("Tests/Fuzz/corpus/$target")
  [ -d "Tests/Fuzz/regressions/$target" ] && seeds+=("Tests/Fuzz/regressions/$target")
  if build/fuzz/"$target"Fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/" "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1; then
    echo pass >"$dir/result"
  else
    echo fail >"$dir/result"
  fi
}

# All side by side: each runs for its time, so on fewer cores than targets the stage takes one
# target's time rather than one for each round of cores.
for target in "${targets[@]}"; do
  fuzz_one "$target" &
done
wait

printf '%-12s %12s %10s %8s %8s\n' target executions exec/s cov ft
for target in "${targets[@]}"; do
  log=$run/$target/log
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
  last_line=${done_line:-$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)}
  executions=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last_line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last_line")
  printf '%-12s %12s %10s %8s %8s\n' "$target" "${executions:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}"
done

status=0
for target in "${targets[@]}"; do
  dir=$run/$target
  [ "$(cat "$dir/result")" = pass ] && continue
  status=1
  echo "---- $target failed; the end of its log ($dir/log):" >&2
  tail -n 40 "$dir/log" >&2
  mkdir -p "Tests/Fuzz/regressions/$target"
  for artifact in "$dir"/artifacts/*; do
    [ -e "$artifact" ] || continue
    cp "$artifact" "Tests/Fuzz/regressions/$target/"
    echo "$target: kept $(basename "$artifact") in Tests/Fuzz/regressions/$target/ for the ordinary tests to replay" >&2
  done
done
exit "$status"
