#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The end of `make test`: a table of its stages (tests passed and failed, seconds, and the processor
# seconds its processes took; a stage that did not run, because one it needs failed, counts as one
# failure) and the whole run's wall time, then the verdict on a line of its own, "N passed, N
# failed". Fails unless every stage ran and passed.
#   Tools/test-summary.sh STAGE...
set -uo pipefail
dir=build/test-stages
all_passed=0 all_failed=0 all_cpu=0 status=0
printf '\n%-16s %8s %8s %9s %9s\n' stage passed failed seconds "cpu s"
for name in "$@"; do
  if [ ! -f "$dir/$name.result" ]; then
    printf '%-16s %8s %8s %9s %9s\n' "$name" - "not run" - -
    all_failed=$((all_failed + 1)) status=1
    continue
  fi
  read -r stage_status passed failed seconds cpu <"$dir/$name.result"
  printf '%-16s %8s %8s %9.1f %9.1f\n' "$name" "$passed" "$failed" "$seconds" "$cpu"
  all_cpu=$(echo "$all_cpu + $cpu" | bc)
  [ "$passed" = - ] || all_passed=$((all_passed + passed))
  [ "$failed" = - ] || all_failed=$((all_failed + failed))
  if [ "$stage_status" != 0 ]; then
    status=1
    # A stage that failed without a failed test (a build that broke) is one failure.
    [ "$failed" != - ] && [ "$failed" != 0 ] || all_failed=$((all_failed + 1))
  fi
done
wall=-
[ ! -f "$dir/started" ] || wall=$(printf '%.1f' "$(echo "$(date +%s.%N) - $(cat "$dir/started")" | bc)")
printf '%-16s %8s %8s %9s %9.1f\n' "all ($(nproc) cores)" "$all_passed" "$all_failed" "$wall" "$all_cpu"
[ "$all_failed" = 0 ] || status=1
echo "$all_passed passed, $all_failed failed"
exit $status
