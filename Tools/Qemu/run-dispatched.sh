#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make run`: the driver as platforms ship it. Puts the driver's firmware file into a copy of
# Debian's OVMF code image, boots it, and shows what the DXE dispatcher's start of the driver did:
# its port accesses from QEMU's trace, what an application found on the handle database, what
# reached both serial ports and port 0xCB0. The application then writes CMOS (9600 baud, an error
# level) and resets; the second boot shows the driver taking both from CMOS.
set -euo pipefail

# The text is quoted: its backticks are words to read, not commands to run.
usage() {
  echo "usage: $0 [--build DIR] [--assert-continue] [--image FILE.fd]"
  cat <<'TEXT'
                                    [--secure-boot | --no-secure-boot] [--out DIR]

Builds the driver (its log shown only on failure), puts build/uefi/JorvNmiButtonDxe.ffs into a
copy of OVMF's code image, boots it under QEMU (TCG) and shows what the dispatched driver did.

  --build DIR        a board build instead of the shipped one: a build directory configured with
                     `make image BUILD=DIR ...` (or `cmake --preset uefi -B DIR ...`); it is built
                     again, and its firmware file and application are the ones booted; the
                     driver's start is shown at that build's ports. The GCC build (build/uefi-gcc)
                     makes images only: its firmware file is booted with the shipped build's
                     application, of the same settings
  --assert-continue  boot the build's AssertContinue image (a failed assertion is reported, then
                     the driver goes on), met by the application built with its settings

  --image FILE.fd    boot FILE.fd, a code image that already holds the driver's firmware file
                     (written by Tools/Firmware/add-driver.py, say): nothing is added
  --secure-boot      boot the code image as a Secure Boot build of OVMF (SMM, secure flash, no S3)
  --no-secure-boot   boot it as a plain build
                     Without either, a code image named *.secboot.fd, *.ms.fd or *.snakeoil.fd
                     (Debian's names) boots as a Secure Boot build, any other as a plain one.
  --out DIR          where the firmware copy (DIR/firmware/) and the captures (DIR/boot/) go
                     (default build/qemu-dispatched)

Environment:
  OVMF_CODE          the code image the driver is put into (default /usr/share/OVMF/OVMF_CODE_4M.fd)
  OVMF_VARS          the variable store, copied for the boot (default: Debian's empty store that
                     fits the code image's size, OVMF_VARS.fd for the 2 MB builds, OVMF_VARS_4M.fd
                     for the 4 MB ones; an empty store leaves Secure Boot off, so the unsigned
                     application starts)
  JORV_QEMU_TIMEOUT  seconds before QEMU is stopped (default 60); a boot whose firmware halted, its
                     exception report complete on COM1, is stopped then
  JORV_BUILT=1       the build is up to date: it is not built again

Exit status, each but 0 with one line on standard error that says what the evidence shows:
  0  the driver started and every finding was as expected
  1  the driver ran and a finding was not as expected (the application's, or the trace's: a start
     that printed an assertion line), or the boot did not finish
  2  usage, or a build or firmware image that could not be made
  3  the firmware never reached DXE (nothing on either serial port, no application report)
  4  the driver did not start (the firmware reached DXE; none of the driver's accesses)
  5  the driver started and stopped at an assertion (an assertion line on a serial port, 0xD2 on
     port 0xCB0, and the boot did not finish): the line and where 0xD2 was seen
TEXT
}

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# shellcheck source=qemu-common.sh
source Tools/Qemu/qemu-common.sh

given="" secure="" out=build/qemu-dispatched build=build/uefi variant=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) [ $# -ge 2 ] || { echo "$0: --build needs a build directory (--help shows the usage)" >&2; exit 2; }
      build=${2%/}; shift 2 ;;
    --assert-continue) variant=-AssertContinue; shift ;;
    --image) [ $# -ge 2 ] || { echo "$0: --image needs a firmware image (--help shows the usage)" >&2; exit 2; }
      given=$2; shift 2 ;;
    --secure-boot) secure=1; shift ;;
    --no-secure-boot) secure=0; shift ;;
    --out) [ $# -ge 2 ] || { echo "$0: --out needs a directory (--help shows the usage)" >&2; exit 2; }
      out=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "$0: unknown argument $1 (--help shows the usage)" >&2; exit 2 ;;
  esac
done
if [ -n "$given" ] && [ ! -f "$given" ]; then
  echo "$given: no such firmware image" >&2
  exit 2
fi

# A build directory other than the shipped one must be a configured uefi build, built or not.
if [ "$build" != build/uefi ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$build: not a configured build directory (make image BUILD=$build ... configures one)" >&2
    exit 2
  fi
  kind=$(sed -n 's/^JORV_BUILD:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ "$kind" != uefi ]; then
    echo "$build: not a uefi build directory (its JORV_BUILD is ${kind:-not set}; make image BUILD=$build ... configures one)" >&2
    exit 2
  fi
fi
if [ "${JORV_BUILT:-0}" = 1 ]; then
  : # the caller built it (the firmware tests build each once, for cases side by side)
elif [ "$build" = build/uefi ]; then
  jorv_quiet_build uefi build/qemu-build.log || exit 2
elif ! cmake --build "$build" -j "${JOBS:-$(nproc)}" >"$build/qemu-build.log" 2>&1; then
  cat "$build/qemu-build.log" >&2
  echo "the build in $build failed (its log: $build/qemu-build.log)" >&2
  exit 2
fi

# The build's settings, as its configure checked them, say where the driver's accesses go.
setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
application=$build/firmware/Dispatched$variant.efi
if [ ! -f "$application" ]; then
  # The GCC build makes images only; the shipped build's application is built with the same
  # settings, none. A board build's must be its own.
  if [ -n "$(setting JORV_DEFINES)$(setting JORV_PLATFORM_HOOK)" ]; then
    echo "$build: a board build that makes no application ($application): configure it with make image BUILD=$build ..." >&2
    exit 2
  fi
  jorv_quiet_build uefi build/qemu-build.log || exit 2
  application=build/uefi/firmware/Dispatched$variant.efi
fi

# The version as the image's own header carries it.
image=$build/JorvNmiButtonDxe$variant.efi
echo "JorvNmiButtonDxe $("$(jorv_python)" -B Tools/Firmware/image-version.py "$image") ($image, $(stat -c %s "$image") bytes)"

mkdir -p "$out"
run=$out/boot
summary=()
if [ -n "$given" ]; then
  booted=$given
  echo "Nothing added to $given: it must hold the driver's firmware file already."
else
  firmware=$out/firmware
  rm -rf "$firmware"
  echo "Putting $build/JorvNmiButtonDxe$variant.ffs into a copy of $OVMF_CODE:"
  if ! jorv_firmware_with_driver "$firmware" "$OVMF_CODE" "$build/JorvNmiButtonDxe$variant.ffs" >"$out/add-driver.txt" 2>&1; then
    cat "$out/add-driver.txt" >&2
    exit 2
  fi
  sed 's/^/  /' "$out/add-driver.txt"
  booted=$firmware/$(basename "$OVMF_CODE")
  summary=(--summary "$firmware/add-driver.json")
fi
if [ -z "$secure" ]; then
  if jorv_secure_boot_name "$booted"; then
    secure=1 why="its name says so"
  else
    secure=0 why="by its name"
  fi
else
  why="as asked"
fi
kind=$([ "$secure" = 1 ] && echo "a Secure Boot build (SMM, secure flash, no S3)" || echo "a plain build")
echo "Booting $booted as $kind, $why; variables from $(jorv_vars_for "$booted")"
echo "(two boots: the application resets the machine once)..."
started=$SECONDS
status=0
# A boot whose firmware halted is stopped once its report is in, not at the time limit.
JORV_FIRMWARE=$booted JORV_SECURE_BOOT=$secure JORV_REBOOT=1 JORV_TRACE=1 JORV_STOP_AT_HALT=1 \
  jorv_boot "$run" "$application" "${JORV_QEMU_TIMEOUT:-60}" || status=$?
elapsed=$((SECONDS - started))
"$(jorv_python)" -B -m Tools.Qemu.show_dispatched --run "$run" --firmware "$booted" "${summary[@]}" \
  --defines "$(setting JORV_DEFINES)" --hook "$(setting JORV_PLATFORM_HOOK)" \
  --seconds "$elapsed" --qemu-status "$status"
