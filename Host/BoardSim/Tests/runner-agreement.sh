#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The board simulator's verdict on each board build the firmware tests boot under QEMU, on QEMU's
# machine as a board file: the same exit status and an outcome line the same expression matches
# as the runner's (both read from Tests/Firmware/board-builds.txt).
#   runner-agreement.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
failed=0
count=0
while IFS='|' read -r name _ _ _ status outcome; do
  case $name in '' | \#*) continue ;; esac
  count=$((count + 1))
  set +e
  report=$("$build_dir/jorv-boardsim" --variant "JorvNmiButtonDxe_Firmware_$name" \
    --board "$source_dir/Tests/Firmware/qemu-board.txt" 2>&1)
  got=$?
  set -e
  verdict=$(grep '^Verdict: ' <<<"$report" | sed -e 's/^Verdict: //' -e 's/ (exit status [0-9]*)$//')
  if [ "$got" = "$status" ] && grep -q -E -e "^$outcome" <<<"$verdict"; then
    echo "PASS $name: exit status $status, \"$verdict\""
  else
    echo "FAIL $name: exit status $got, not $status, or the verdict is not /^$outcome/:"
    echo "  $verdict"
    failed=1
  fi
done <"$source_dir/Tests/Firmware/board-builds.txt"
[ "$count" -gt 0 ] || { echo "Tests/Firmware/board-builds.txt lists no board builds" >&2; exit 1; }
exit $failed
