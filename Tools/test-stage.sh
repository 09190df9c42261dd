#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One stage of `make test`: runs COMMAND with its output kept in build/test-stages/NAME.log, so that
# stages side by side stay readable, and records in NAME.result its exit status, the tests it
# passed and failed, its seconds and its processes' processor seconds, for Tools/test-summary.sh. Prints one line when it ends, and
# the end of the log when it failed.
#   Tools/test-stage.sh NAME COMMAND...
set -uo pipefail
name=$1
shift
dir=build/test-stages
mkdir -p "$dir"
log=$dir/$name.log
started=$(date +%s.%N)
# The processor time its processes took, user and system, beside the wall time.
TIMEFORMAT='%U %S'
{ time "$@" >"$log" 2>&1; } 2>"$dir/$name.cpu"
status=$?
seconds=$(echo "$(date +%s.%N) - $started" | bc)
read -r user system <"$dir/$name.cpu"
cpu=$(echo "$user + $system" | bc)

# The tests a stage ran, as its own output counts them.
passed=- failed=-
if summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1); then
  read -r failed total < <(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' <<<"$summary")
  passed=$((total - failed))
elif grep -q -E '^(PASS|FAIL) ' "$log"; then
  passed=$(grep -c -E '^PASS ' "$log")
  failed=$(grep -c -E '^FAIL ' "$log")
elif grep -q -E '^target +executions' "$log"; then
  # One row a fuzz target; a target that failed says so below the table.
  total=$(sed -n '/^target  *executions/,$p' "$log" | tail -n +2 | grep -c -E '^[A-Za-z]+ +([0-9]+|\?) +([0-9]+|\?) ')
  failed=$(grep -c -E '^---- .* failed; ' "$log")
  passed=$((total - failed))
elif grep -q -E '^static-analysis: ' "$log"; then
  # Two analysers; each that found something says so.
  failed=$(grep -c -E '^(clang-tidy|cppcheck): findings$' "$log")
  passed=$((2 - failed))
fi
echo "$status $passed $failed $seconds $cpu" >"$dir/$name.result"

counted="$passed passed, $failed failed; "
[ "$passed" != - ] || counted=""
if [ "$status" = 0 ]; then
  printf 'make test: %s done in %.1f s (%s%s)\n' "$name" "$seconds" "$counted" "$log"
else
  printf 'make test: %s FAILED in %.1f s, exit status %s (%sthe end of %s:)\n' \
    "$name" "$seconds" "$status" "$counted" "$log"
  tail -n 60 "$log" | sed "s/^/  $name| /"
fi
exit "$status"
