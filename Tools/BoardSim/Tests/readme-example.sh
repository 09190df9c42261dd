#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The worked example of another board, run as the board simulator's README writes it: the three
# commands under "From the top of the tree:" (configure a host build directory with the board's
# hook and overrides, build the program, run it on the example board file), with the build
# directory moved into this test's own, so nothing outside the build tree is touched. The report
# must show the board as the README describes it.
#   readme-example.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
readme=$source_dir/Tools/BoardSim/README.md

# The fenced block after the line "From the top of the tree:", continuation lines joined.
commands=$(awk '/^From the top of the tree:$/ { found = 1; next }
                found && /^```$/ { if (inside) exit; inside = 1; next }
                inside { print }' "$readme" | sed -e ':a' -e '/\\$/N; s/\\\n//; ta')
[ "$(grep -c . <<<"$commands")" -eq 3 ] || { echo "expected three commands in $readme, got:" >&2; echo "$commands" >&2; exit 1; }
grep -q 'build/host-myboard' <<<"$commands" || { echo "the commands name no build/host-myboard" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
report=$work/report.txt
cd "$source_dir"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-3}
while IFS= read -r command; do
  command=${command//build\/host-myboard/$work\/build}
  echo "+ $command"
  if [[ $command == *jorv-boardsim\ * ]]; then
    eval "$command" >"$report"
  else
    eval "$command" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
  fi
done <<<"$commands"

status=0
expect() {
  grep -qF -- "$1" "$report" || { echo "missing from the report: $1" >&2; status=1; }
}
expect "/build/modules/JorvNmiButtonDxe_Board.so"
expect "  Super I/O   at 0x2E/0x2F, entry key 0x5A 0xA5, device 3 (COM1) activate 0x00, device 2 (COM2) activate 0x00"
expect "  out8 0x002E <- 0xA5   Super I/O: entry key byte 2 of 2, configuration open"
expect "  out8 0x002F <- 0xE8   Super I/O device 2 I/O base low byte: 0xE8, base 0x02E8"
expect "  COM2 (0x2E8): the same 81 bytes"
expect "  COM2 (0x2E8): all 81 bytes, 84.4 ms on the wire (now divisor 12, 9600 baud)"
expect "Debug error level: 0x80000042"
expect "Start: Success"
if grep -qF "nothing on this board decodes" "$report"; then
  echo "the example board's report lists writes to ports nothing decodes" >&2
  status=1
fi
[ $status -eq 0 ] || sed -n '1,12p' "$report" >&2
exit $status
