#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A figure to read, not a test: how long `make test` takes from a clean clone, with the packages
# installed. Clones REV (default HEAD) of this tree into a scratch directory, runs `make test` there
# (under `taskset -c CPUS` with --cpus, so JOBS follows the cores it may use) and prints its stage
# table and the wall time. A tree whose Makefile prints no stage table (an older one) has its
# stages run one after another, as its `make test` did, each timed here.
#   Tools/measure-make-test.sh [--cpus LIST] [--rev REV] [--keep]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

cpus="" rev=HEAD keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) [ $# -ge 2 ] || { echo "$0: --cpus needs a CPU list (0,1 say)" >&2; exit 2; }; cpus=$2; shift 2 ;;
    --rev) [ $# -ge 2 ] || { echo "$0: --rev needs a revision" >&2; exit 2; }; rev=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '3,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "$0: unknown argument $1 (--help shows the usage)" >&2; exit 2 ;;
  esac
done
commit=$(git -C "$root" rev-parse --verify "$rev^{commit}")
work=$(mktemp -d "${TMPDIR:-/tmp}/jorv-measure.XXXXXX")
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT
git clone --quiet --no-checkout "$root" "$work/tree"
git -C "$work/tree" checkout --quiet "$commit"
cd "$work/tree"
run=()
[ -z "$cpus" ] || run=(taskset -c "$cpus")
cores=$("${run[@]}" nproc)
echo "make test of ${commit:0:8} in a clean clone ($work/tree), on $cores of $(nproc --all) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"

# The logs stay under build/measure/ of this tree; the clone goes.
logs=$root/build/measure/${commit:0:8}-${cores}cores
rm -rf "$logs"
mkdir -p "$logs"
log=$logs/make-test.log
started=$(date +%s.%N)
status=0
if grep -q 'Tools/test-summary.sh' Makefile; then
  "${run[@]}" make test >"$log" 2>&1 || status=$?
  ended=$(date +%s.%N)
  # The table and the verdict are the last lines `make test` prints.
  sed -n '/^stage  /,$p' "$log"
else
  # Each stage's tests: ctest's count, the firmware checks' PASS/FAIL lines, a fuzzer a test.
  stage_counts() {
    local file=$1 passed failed
    if grep -q 'tests failed out of' "$file"; then
      read -r passed failed < <(sed -nE 's/.* ([0-9]+) tests failed out of ([0-9]+)/\2 \1/p' "$file" | tail -n 1)
      echo "$((passed - failed)) $failed"
    elif grep -q -E '^(PASS|FAIL) ' "$file"; then
      echo "$(grep -c -E '^PASS ' "$file") $(grep -c -E '^FAIL ' "$file")"
    elif grep -q '^target  *executions' "$file"; then
      echo "$(sed -n '/^target  *executions/,$p' "$file" | tail -n +2 | grep -c .) 0"
    else
      echo "- -"
    fi
  }
  printf '%-16s %8s %8s %9s\n' stage passed failed seconds
  for stage in image host-test sanitizer-test fuzz-test static-analysis firmware-test; do
    begun=$(date +%s.%N)
    stage_status=0
    "${run[@]}" make "$stage" >"$logs/$stage.log" 2>&1 || stage_status=$?
    [ "$stage_status" = 0 ] || status=$stage_status
    read -r passed failed < <(stage_counts "$logs/$stage.log")
    [ "$stage_status" = 0 ] || [ "$failed" != 0 ] || failed="(exit $stage_status)"
    printf '%-16s %8s %8s %9.1f\n' "$stage" "$passed" "$failed" "$(echo "$(date +%s.%N) - $begun" | bc)"
    cat "$logs/$stage.log" >>"$log"
  done
  ended=$(date +%s.%N)
fi
seconds=$(echo "$ended - $started" | bc)
printf 'make test: %.0f s (%d min %02d s) wall, exit status %d; its output: %s\n' "$seconds" \
  "$(echo "$seconds / 60" | bc)" "$(echo "$seconds % 60 / 1" | bc)" "$status" "$log"
[ "$keep" = 1 ] || echo "(the clone is removed; --keep keeps it)"
exit "$status"
