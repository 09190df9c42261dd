#!/usr/bin/env bash
# Firmware-level tests: each scenario application loads the shipped image in Debian's OVMF under
# QEMU, in a boot of its own. The application reports its checks on port 0x402; the checker
# then reads both serial captures, port 0xCB0 and QEMU's port trace. Fails on any failed check,
# on a boot that does not finish, and on a hang.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# shellcheck source=../../Tools/Qemu/qemu-common.sh
source Tools/Qemu/qemu-common.sh

mkdir -p build/firmware-test
if ! cmake --build --preset uefi >build/firmware-test/build.log 2>&1; then
  cat build/firmware-test/build.log
  exit 1
fi

out=build/firmware-test
limit=${JORV_QEMU_TIMEOUT:-60}
scenarios=(startup-and-use:StartupAndUse failing-installation:FailingInstallation assert-continue:AssertContinue
           exception-dump:ExceptionDump)

started=$SECONDS
pids=()
for entry in "${scenarios[@]}"; do
  name=${entry%%:*}
  app=build/uefi/firmware/${entry##*:}.efi
  # The boots are independent machines: run them side by side.
  ( set +e
    # The watchdog stays idle unless a scenario arms it; exception-dump does, to end its halted boot.
    jorv_boot "$out/$name" "$app" "$limit" -trace 'memory_region_ops_*' -D "$out/$name/trace.log" \
      -device ib700 -action watchdog=poweroff
    echo $? >"$out/$name.status" ) &
  pids+=($!)
done
wait "${pids[@]}"
echo "firmware tests: ${#scenarios[@]} boots in $((SECONDS - started)) s"

failed=0
for entry in "${scenarios[@]}"; do
  name=${entry%%:*}
  if ! "$(jorv_python)" -B Tests/Firmware/Checker/check.py --scenario "$name" --run "$out/$name" \
      --qemu-status "$(cat "$out/$name.status")" --source-root "$root"; then
    failed=1
  fi
done
exit $failed
