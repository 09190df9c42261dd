#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The worked example of another board, run as the board simulator's README writes it: the three
# commands under "From the top of the tree:" (configure a host build directory with the board's
# hook and overrides, build the program, run it on the example board file). The configure runs as
# written, into this test's own directory, and must set up the board's module with the very
# compile settings of the host build's JorvNmiButtonDxe_ExampleBoard (same sources, defines and
# flags), for jorv-boardsim to load by default; that module, which the host build has built
# already, is then the one the third command runs, with the host build's program. The report must
# show the board as the README describes it.
#   readme-example.sh SOURCE_DIR WORK_DIR HOST_BUILD_DIR
set -euo pipefail
source_dir=$1
work=$2
host=$3
readme=$source_dir/Host/BoardSim/README.md
module=JorvNmiButtonDxe_ExampleBoard

# The fenced block after the line "From the top of the tree:", continuation lines joined.
commands=$(awk '/^From the top of the tree:$/ { found = 1; next }
                found && /^```$/ { if (inside) exit; inside = 1; next }
                inside { print }' "$readme" | sed -e ':a' -e '/\\$/N; s/\\\n//; ta')
[ "$(grep -c . <<<"$commands")" -eq 3 ] || { echo "expected three commands in $readme, got:" >&2; echo "$commands" >&2; exit 1; }
mapfile -t command <<<"$commands"
[[ ${command[0]} == "cmake --preset host -B build/host-myboard "* ]] ||
  { echo "the first command configures no build/host-myboard: ${command[0]}" >&2; exit 1; }
[ "${command[1]}" = "cmake --build build/host-myboard --target jorv-boardsim" ] ||
  { echo "the second command does not build jorv-boardsim in build/host-myboard: ${command[1]}" >&2; exit 1; }
[[ ${command[2]} == "build/host-myboard/jorv-boardsim "* ]] ||
  { echo "the third command runs no build/host-myboard/jorv-boardsim: ${command[2]}" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
report=$work/report.txt
cd "$source_dir"
configure=${command[0]//build\/host-myboard/$work\/build}
echo "+ $configure"
eval "$configure" >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
grep -qF "jorv-boardsim loads JorvNmiButtonDxe_Board, built with these overrides, by default" "$work/configure.log" ||
  { echo "the configure does not make JorvNmiButtonDxe_Board jorv-boardsim's default" >&2; exit 1; }

# Each object of a module as build.ninja compiles it: source, defines (the target's own name
# taken out) and flags, sorted.
compiled() {
  awk -v target="$2" '
    $1 == "build" && index($2, "CMakeFiles/" target ".dir/") == 1 { source = $4; next }
    source && $1 == "DEFINES" { defines = $0; gsub("-D" target "_EXPORTS", "", defines); next }
    source && $1 == "FLAGS" { print source " |" defines " |" $0; source = "" }' "$1/build.ninja" | sort
}
if ! diff <(compiled "$work/build" JorvNmiButtonDxe_Board) <(compiled "$host" "$module") >"$work/settings.diff" ||
   [ -z "$(compiled "$host" "$module")" ]; then
  echo "the README's board build compiles its module otherwise than the host build's $module:" >&2
  cat "$work/settings.diff" >&2
  exit 1
fi

run=${command[2]#build/host-myboard/jorv-boardsim }
echo "+ $host/jorv-boardsim $run --module-dir $host/modules --variant $module"
# shellcheck disable=SC2086  # the README's arguments are words
# The missing message's assertion halts a board without a debugger: the verdict's status 5.
ran=0
eval "$host/jorv-boardsim $run --module-dir $host/modules --variant $module" >"$report" || ran=$?
[ "$ran" -eq 5 ] || { echo "the run's exit status is $ran, not 5" >&2; exit 1; }

status=0
expect() {
  grep -qF -- "$1" "$report" || { echo "missing from the report: $1" >&2; status=1; }
}
expect "/modules/$module.so"
expect "  Super I/O   at 0x2E/0x2F, entry key 0x5A 0xA5, exit key 0xAA, device 3 (COM1) activate 0x00 base 0x0000, device 2 (COM2) activate 0x00 base 0x0000"
expect "  out8 0x002E <- 0xA5   Super I/O: entry key byte 2 of 2, configuration open"
expect "  out8 0x002F <- 0xE8   Super I/O device 2 I/O base low byte: 0xE8, base 0x02E8"
expect "  COM2 (0x2E8): the same 81 bytes"
expect "  COM2 (0x2E8): all 81 bytes, 84.4 ms on the wire (now divisor 12, 9600 baud)"
expect "Debug error level: 0x80000042 (at the halt)"
expect "Start: Success"
expect "Verdict: the driver started and stopped at an assertion: "
if grep -qF "nothing on this board decodes" "$report"; then
  echo "the example board's report lists writes to ports nothing decodes" >&2
  status=1
fi
[ $status -eq 0 ] || sed -n '1,12p' "$report" >&2
exit $status
