#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How the board simulator's time grows with the number of protocol calls in one run: a run with
# N message IDs in --report and one with 4N (default 1,250 and 5,000), each timed, and the ratio of the two (about 4 for a
# report that is linear in the run, 16 for a quadratic one). A figure to read, not a test.
#   Host/BoardSim/report-scaling.sh [PROGRAM] [N]   (default build/host/jorv-boardsim, 1250)
set -euo pipefail
cd "$(dirname "$0")/../.."

program=${1:-build/host/jorv-boardsim}
small=${2:-1250}
large=$((4 * small))
[ -x "$program" ] || { echo "report-scaling: no program at $program (build the host build first)" >&2; exit 2; }

# Half the calls report 0xA001, which the table holds, half an ID it lacks (an assertion each).
ids() { awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "%s%d", (i ? "," : ""), (i % 2 ? 40960 + i : 40961) }'; }

seconds() {
  local start end
  start=$(date +%s.%N)
  "$program" --post-table Host/BoardSim/Examples/post-messages.txt --report "$(ids "$1")" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

small_s=$(seconds "$small")
large_s=$(seconds "$large")
printf '%6d IDs: %6.2f s\n%6d IDs: %6.2f s\nratio: %.1f (4 is linear, 16 quadratic)\n' \
  "$small" "$small_s" "$large" "$large_s" "$(awk -v a="$small_s" -v b="$large_s" 'BEGIN { print b / a }')"
