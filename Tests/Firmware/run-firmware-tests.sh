#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Firmware-level tests: each scenario application loads the shipped image in Debian's OVMF under
# QEMU, in a boot of its own; the dispatched scenario boots OVMF with the driver's firmware file in
# its DXE volume, twice in one QEMU process. The application reports its checks on port 0x402;
# the checker then reads both serial captures, port 0xCB0 and QEMU's port trace. UEFIExtract
# checks the firmware image the driver was put into. Fails on any failed check, on a boot that
# does not finish, and on a hang.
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
# name:application[:dispatched]; a dispatched boot runs the firmware with the driver inside and
# lets the guest's reset restart the machine.
scenarios=(startup-and-use:StartupAndUse failing-installation:FailingInstallation dispatched:Dispatched:dispatched
           assert-continue:AssertContinue exception-dump:ExceptionDump)

firmware=$out/firmware
rm -rf "$firmware"
jorv_firmware_with_driver "$firmware"
summary=$firmware/add-driver.json

started=$SECONDS
pids=()
for entry in "${scenarios[@]}"; do
  IFS=: read -r name app mode <<<"$entry"
  # The boots are independent machines: run them side by side.
  ( set +e
    export JORV_TRACE=1
    if [ "$mode" = dispatched ]; then
      export JORV_FIRMWARE=$firmware/$(basename "$OVMF_CODE") JORV_REBOOT=1
    fi
    boot_started=$SECONDS
    # The watchdog stays idle unless a scenario arms it; exception-dump does, to end its halted boot.
    jorv_boot "$out/$name" "build/uefi/firmware/$app.efi" "$limit" -device ib700 -action watchdog=poweroff
    echo $? >"$out/$name.status"
    echo "$name: $((SECONDS - boot_started)) s" >"$out/$name.time" ) &
  pids+=($!)
done
wait "${pids[@]}"
echo "firmware tests: ${#scenarios[@]} boots in $((SECONDS - started)) s ($(cat "$out"/*.time | paste -sd, | sed 's/,/, /g'))"

failed=0
"$(jorv_python)" -B Tests/Firmware/Checker/image_check.py --image "$firmware/$(basename "$OVMF_CODE")" \
  --driver build/uefi/JorvNmiButtonDxe.efi --summary "$summary" || failed=1
for entry in "${scenarios[@]}"; do
  IFS=: read -r name app mode <<<"$entry"
  if ! "$(jorv_python)" -B Tests/Firmware/Checker/check.py --scenario "$name" --run "$out/$name" \
      --qemu-status "$(cat "$out/$name.status")" --source-root "$root" --firmware-summary "$summary"; then
    failed=1
  fi
done
exit $failed
