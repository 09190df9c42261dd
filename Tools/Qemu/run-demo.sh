#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make run`: the driver in Debian's OVMF under QEMU.
#   Tools/Qemu/run-demo.sh [options] the firmware with the driver inside, started by the DXE
#                                    dispatcher (Tools/Qemu/run-dispatched.sh, its options;
#                                    about 15 s)
#   Tools/Qemu/run-demo.sh --loaded  the demonstration application loads the shipped image, then
#                                    shows what reached each serial port, the diagnostic port
#                                    codes and a summary (about 5 s)
#   Tools/Qemu/run-demo.sh --shell   the firmware's interactive shell, the image on fs0:
#   Tools/Qemu/run-demo.sh --shell --gdb   the same, with QEMU's gdb server on localhost:1234
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
case "${1:-}" in
  --loaded | --shell) ;;
  *) exec Tools/Qemu/run-dispatched.sh "$@" ;;
esac
# shellcheck source=qemu-common.sh
source Tools/Qemu/qemu-common.sh

image=build/uefi/JorvNmiButtonDxe.efi
demo=build/uefi/firmware/JorvDemo.efi
jorv_quiet_build uefi build/qemu-build.log || exit 1

if [ "${1:-}" = "--shell" ]; then
  run=build/qemu-shell
  rm -rf "$run"
  mkdir -p "$run/fat"
  cp "$image" build/uefi/JorvNmiButtonDxe-AssertContinue.efi "$demo" "$run/fat/"
  jorv_qemu_args "$run" "$run/fat" console
  if [ "${2:-}" = "--gdb" ]; then
    QEMU_ARGS+=(-s)
    echo "QEMU's gdb server listens on localhost:1234 (Tools/Qemu/README.md: gdb on QEMU)."
  fi
  cat <<TEXT
Booting the firmware's shell with the image on fs0: (the shell waits 5 s for a startup script
that is not there, then prompts). COM1 is this terminal; COM2 goes to $run/com2.bin, port 0xCB0
to $run/port-cb0.bin.
  Shell> load fs0:\\JorvNmiButtonDxe.efi     load and start the driver
  Shell> fs0:\\JorvDemo.efi                  the demonstration (powers off at its end)
  Shell> reset -s                           power off; Ctrl-A X also quits QEMU
TEXT
  exec qemu-system-x86_64 "${QEMU_ARGS[@]}"
fi

run=build/qemu-demo
started=$SECONDS
status=0
jorv_boot "$run" "$demo" "${JORV_QEMU_TIMEOUT:-30}" || status=$?
elapsed=$((SECONDS - started))
if [ ! -s "$run/report.txt" ]; then
  echo "the demonstration did not start (QEMU status $status):" >&2
  cat "$run/qemu-output.txt" >&2
  exit 1
fi

marker="JORV-DEMO: serial ports handed to the driver"
# What the driver sent: everything after the firmware console's last line, the hand-over marker.
driver_part() {
  local capture=$1 offset
  offset=$(grep -a -b -o "$marker" "$capture" | tail -n 1 | cut -d: -f1 || true)
  if [ -z "$offset" ]; then
    echo "(hand-over marker missing: the whole capture follows)" >&2
    cat "$capture"
    return
  fi
  tail -c +$((offset + ${#marker} + 1)) "$capture" | sed '1{/^\r\{0,1\}$/d}'
}

if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; else bold='' plain=''; fi
section() { printf '\n%s== %s ==%s\n' "$bold" "$1" "$plain"; }

# The version as the image's own header carries it.
version=$("$(jorv_python)" -B Tools/Firmware/image-version.py "$image")
printf '%sJorvNmiButtonDxe %s%s (%s, %s bytes)\n' "$bold" "$version" "$plain" "$image" "$(stat -c %s "$image")"

section "Demonstration steps (application, its own channel at port 0x402)"
grep -E '^(step|platform) \|' "$run/report.txt" | sed 's/^/  /' || true
for port in 1 2; do
  base=$(jorv_contract_values "$([ $port = 1 ] && echo PRIMARY || echo SECONDARY)")
  section "COM$port (UART at I/O $base): what the driver sent"
  driver_part "$run/com$port.bin" >"$run/com$port-driver.bin"
  if [ -s "$run/com$port-driver.bin" ]; then
    tr -d '\r' <"$run/com$port-driver.bin" | sed 's/^/  /'
  else
    echo "  (nothing)"
  fi
done
section "Diagnostic port 0xCB0 (codes written)"
codes=$(od -An -tx1 -v "$run/port-cb0.bin" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/\([0-9a-f]\{2\}\)/0x\U\1/g')
echo "  ${codes:-(none)}"

section "Summary"
grep -E '^summary \|' "$run/report.txt" | sed 's/^summary | /  /' || true
if cmp -s "$run/com1-driver.bin" "$run/com2-driver.bin"; then same=yes; else same=no; fi
echo "  COM1 and COM2 carried the same bytes: $same"
echo "  assertion lines on the serial ports: $(grep -a -c '^ASSERT \[JorvNmiButtonDxe\]' "$run/com1-driver.bin" || true)"
echo "  boot and run: ${elapsed} s; captures in $run/"

if [ $status -eq 124 ]; then
  echo "QEMU did not power off within its time limit" >&2
  exit 1
elif ! grep -q '^end demonstration' "$run/report.txt"; then
  echo "the demonstration did not reach its end (QEMU status $status)" >&2
  exit 1
fi
