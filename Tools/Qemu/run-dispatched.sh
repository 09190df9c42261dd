#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make run`: the driver as platforms ship it. Puts the driver's firmware file into a copy of
# Debian's OVMF code image, boots it, and shows what the DXE dispatcher's start of the driver did:
# its port accesses from QEMU's trace, what an application found on the handle database, what
# reached both serial ports and port 0xCB0. The application then writes CMOS (9600 baud, an error
# level) and resets; the second boot shows the driver taking both from CMOS.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# shellcheck source=qemu-common.sh
source Tools/Qemu/qemu-common.sh

mkdir -p build
if ! cmake --build --preset uefi >build/qemu-build.log 2>&1; then
  cat build/qemu-build.log
  exit 1
fi

# The version as the image's own header carries it.
image=build/uefi/JorvNmiButtonDxe.efi
echo "JorvNmiButtonDxe $("$(jorv_python)" -B Tools/Firmware/image-version.py "$image") ($image, $(stat -c %s "$image") bytes)"

run=build/qemu-dispatched
firmware=build/qemu-firmware
rm -rf "$firmware"
echo "Putting build/uefi/JorvNmiButtonDxe.ffs into a copy of $OVMF_CODE:"
jorv_firmware_with_driver "$firmware" | sed 's/^/  /'
echo "Booting $firmware/$(basename "$OVMF_CODE") (two boots: the application resets the machine once)..."
started=$SECONDS
status=0
JORV_FIRMWARE=$firmware/$(basename "$OVMF_CODE") JORV_REBOOT=1 JORV_TRACE=1 \
  jorv_boot "$run" build/uefi/firmware/Dispatched.efi "${JORV_QEMU_TIMEOUT:-60}" || status=$?
elapsed=$((SECONDS - started))
"$(jorv_python)" -B Tools/Qemu/show-dispatched.py --run "$run" --summary "$firmware/add-driver.json" \
  --seconds "$elapsed" --qemu-status "$status"
