#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Firmware-level tests: each scenario application loads the shipped image in Debian's OVMF under
# QEMU, in a boot of its own; each dispatched boot runs an OVMF code image with the driver's
# firmware file in its DXE volume (OVMF_CODE, Debian's 2 MB build and a Secure Boot build, and
# OVMF_CODE with the GCC build's file), twice in one QEMU process. The application reports its checks on port 0x402; the checker then reads
# both serial captures, port 0xCB0 and QEMU's port trace. UEFIExtract checks each firmware image
# the driver was put into, and Tools/Qemu/run-dispatched.sh must name each outcome of a boot by its
# evidence, and boot the GCC build's images or refuse a build directory it cannot boot. Fails on any
# failed check, on a boot that does not finish, and on a hang. Boots what `make image` built: run
# that first.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
# From the root, so the checker imports the contract and QEMU's readers as packages.
cd "$root"
# shellcheck source=../../Tools/Qemu/qemu-common.sh
source Tools/Qemu/qemu-common.sh
python=$(jorv_python)

out=build/firmware-test
mkdir -p "$out"
# The shipped images as `make image` built them (build/uefi, and build/uefi-gcc, whose firmware
# file is dispatched too, under the same checks); they are not built again here. The build that
# adds the scenario applications must give the same bytes, so that what the tests load is what
# ships.
for file in build/uefi/JorvNmiButtonDxe.efi build/uefi/JorvNmiButtonDxe.ffs build/uefi-gcc/JorvNmiButtonDxe.ffs \
            build/uefi/firmware/Dispatched.efi; do
  [ -f "$file" ] || { echo "firmware tests: $file is missing; run \`make image\` first" >&2; exit 1; }
done
# Tools/Qemu/run-dispatched.sh's board build (below) is configured and built here, once, beside the
# applications' build.
# The board builds, their exit statuses and outcomes are said once, for this runner and for the
# board simulator's test of the same builds: Tests/Firmware/board-builds.txt. Both images of the
# board are one build; the runner adds what only a boot under QEMU shows.
declare -A build_status build_outcome
while IFS='|' read -r name _ defines hook status outcome; do
  case $name in '' | \#*) continue ;; esac
  build_status[$name]=$status
  build_outcome[$name]=$outcome
  board_defines=${defines// /;}
  board_hook=$hook
done <Tests/Firmware/board-builds.txt
board=$out/board-hook-fails
( { cmake --preset uefi -B "$board" -DJORV_DEFINES="$board_defines" \
      -DJORV_PLATFORM_HOOK="$root/$board_hook" &&
    cmake --build "$board" -j "${JOBS:-$(nproc)}"; } >"$board.log" 2>&1 ) &
board_build=$!
jorv_quiet_build uefi-firmware-tests "$out/build.log" || exit 1
wait "$board_build" || { cat "$board.log" >&2; echo "firmware tests: the board build $board failed" >&2; exit 1; }
apps=build/uefi-firmware-tests/firmware
failed=0
for file in JorvNmiButtonDxe{,-AssertContinue,-Release}.{efi,ffs}; do
  if cmp -s "build/uefi/$file" "build/uefi-firmware-tests/$file"; then
    echo "PASS shipped-images | the applications' $file is build/uefi's, byte for byte"
  else
    echo "FAIL shipped-images | the applications' $file is build/uefi's, byte for byte"
    failed=1
  fi
done

# A boot that does not end within the limit is a hang. On a machine of fewer than four cores the
# boots share them with each other and with the other stages of `make test`: the default grows.
cores=$(nproc)
limit=${JORV_QEMU_TIMEOUT:-$(( cores >= 4 ? 60 : 240 / cores ))}
# As many machines at once as there are cores, at least two.
slots=$(( cores > 2 ? cores : 2 ))
# take_slot: waits until fewer than $slots of the boots started are still running.
take_slot() {
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do
    wait -n || true
  done
}
# One boot a line: name, application, expectations, code image ("-": the stock one, loaded into),
# and the build whose firmware file goes in.
listed=$("$python" -B -m Tests.Firmware.Checker.scenarios)
mapfile -t boots <<<"$listed"
if [ -z "$listed" ]; then
  echo "firmware tests: Tests/Firmware/Checker/scenarios.py lists no boots" >&2
  exit 1
fi

# The code images the driver goes into: $out/firmware for OVMF_CODE, firmware-<boot> for another.
declare -A firmware_of summary_of
writers=()
for entry in "${boots[@]}"; do
  read -r name app expectations code build image <<<"$entry"
  [ "$code" != - ] || continue
  [ "$code" != OVMF_CODE ] || code=$OVMF_CODE
  dir=$out/firmware
  [ "$code" = "$OVMF_CODE" ] && [ "$build" = uefi ] && [ "$image" = JorvNmiButtonDxe ] || dir=$out/firmware-$name
  rm -rf "$dir"
  # Each is written on its own: side by side.
  jorv_firmware_with_driver "$dir" "$code" "build/$build/$image.ffs" >"$dir.txt" 2>&1 &
  writers+=("$!:$dir")
  firmware_of[$name]=$dir/$(basename "$code")
  summary_of[$name]=$dir/add-driver.json
done
for writer in "${writers[@]}"; do
  wait "${writer%%:*}" || { cat "${writer#*:}.txt" >&2; exit 1; }
done

started=$SECONDS
for entry in "${boots[@]}"; do
  read -r name app expectations code build image <<<"$entry"
  # The boots are independent machines: run them side by side.
  take_slot
  ( set +e
    export JORV_TRACE=1
    if [ -n "${firmware_of[$name]:-}" ]; then
      export JORV_FIRMWARE=${firmware_of[$name]} JORV_REBOOT=1 JORV_SECURE_BOOT=0
      if jorv_secure_boot_name "$JORV_FIRMWARE"; then JORV_SECURE_BOOT=1; fi
    fi
    boot_started=$SECONDS
    # The watchdog stays idle unless a scenario arms it; exception-dump does, to end its halted boot.
    jorv_boot "$out/$name" "$apps/$app.efi" "$limit" -device ib700 -action watchdog=poweroff
    echo $? >"$out/$name.status"
    echo "$name: $((SECONDS - boot_started)) s" >"$out/$name.time" ) &
done

# Tools/Qemu/run-dispatched.sh names each outcome by its evidence: its status, the line it must
# say why (an extended regular expression), and what its display must show ("@@" between
# expressions). An image of zeros never gets past its reset vector; the stock code image reaches
# DXE without the driver. A board build whose hook fails, as a careful hook does where its Super
# I/O does not answer: the default image stops at the status-check assertion and halts (the boot
# is stopped once the firmware's exception report shows the halt); the AssertContinue image reports
# it and goes on, and the trace's own finding for each start fails. The GCC build boots with the
# shipped build's application; a build directory that is no uefi build is refused before anything
# is built. Side by side with the boots: their builds are made above.
zeros=$out/not-firmware.fd
head -c "$(stat -L -c %s "$OVMF_CODE")" /dev/zero >"$zeros"
runner_cases=("no-dxe|3|the firmware never reached DXE|5|--image $zeros|"
              "not-started|4|the driver did not start|$limit|--image $OVMF_CODE|"
              "hook-fails|${build_status[hook-fails]}|${build_outcome[hook-fails]}boot 1's start \(the application never ran; QEMU status 124\)$|$limit|--build $board|\
^  \(the build's ports: COM1 at 0x3E8, COM2 at 0x2F8; its hook's: 0x2E, 0x2F; no CMOS lookup: the error level is the build's\)@@\
^  out8 0x02E <- 0x87 +platform hook@@^  out8 0x3E8 <- 0x41 +COM1 THR@@^  out8 0x2F8 <- 0x41 'A' +COM2 THR@@\
^  out8 0xCB0 <- 0xD2 +diagnostic code$"
              "hook-fails-assert-continue|${build_status[hook-fails-assert-continue]}|${build_outcome[hook-fails-assert-continue]}|$limit|--build $board --assert-continue|\
^  [0-9]+ findings as expected, 2 not@@^  FAILED  boot 2: the driver's start printed no assertion line@@\
^  ok +first boot: reporting: no breakpoint: the assertion is reported and the driver goes on@@\
^  ok +second boot: the dispatched driver: the error level is the build's"
              "gcc-build|0||$limit|--build build/uefi-gcc|^JorvNmiButtonDxe [0-9.]+ \(build/uefi-gcc/JorvNmiButtonDxe\.efi, [0-9]+ bytes\)@@\
^Putting build/uefi-gcc/JorvNmiButtonDxe\.ffs into a copy of@@^  [0-9]+ findings as expected, 0 not$"
              "not-a-uefi-build|2|$out/host-build: not a uefi build directory \(its JORV_BUILD is host; make image BUILD=$out/host-build \.\.\. configures one\)$|$limit|--build $out/host-build|")
mkdir -p "$out/host-build"
echo "JORV_BUILD:STRING=host" >"$out/host-build/CMakeCache.txt"
for entry in "${runner_cases[@]}"; do
  IFS='|' read -r name _ _ seconds arguments _ <<<"$entry"
  take_slot
  ( set +e
    case_started=$SECONDS
    # shellcheck disable=SC2086  # the arguments are words
    JORV_BUILT=1 JORV_QEMU_TIMEOUT=$seconds Tools/Qemu/run-dispatched.sh --out "$out/run-dispatched-$name" $arguments \
      >"$out/run-dispatched-$name.txt" 2>"$out/run-dispatched-$name.err"
    echo $? >"$out/run-dispatched-$name.status"
    echo "run-dispatched $name: $((SECONDS - case_started)) s" >"$out/run-dispatched-$name.time" ) &
done
wait   # every boot and case; take_slot has waited for some of them already
echo "firmware tests: ${#boots[@]} boots and ${#runner_cases[@]} run-dispatched cases side by side in $((SECONDS - started)) s ($(cat "$out"/*.time | paste -sd, | sed 's/,/, /g'))"

for entry in "${runner_cases[@]}"; do
  IFS='|' read -r name status message _ arguments shown <<<"$entry"
  said=$(cat "$out/run-dispatched-$name.err")
  got=$(cat "$out/run-dispatched-$name.status")
  missing=""
  mapfile -t expressions <<<"${shown//@@/$'\n'}"
  for expression in "${expressions[@]}"; do
    [ -n "$expression" ] || continue   # a case whose display shows nothing in particular
    grep -q -E -e "$expression" "$out/run-dispatched-$name.txt" || missing+=" \"$expression\""
  done
  if [ "$got" = "$status" ] && [ "$(wc -l <<<"$said")" = 1 ] && grep -q -E -e "^$message" <<<"$said" && [ -z "$missing" ]; then
    echo "PASS run-dispatched | $name: exit status $status, \"$(head -c 120 <<<"$said")...\""
  else
    echo "FAIL run-dispatched | $arguments: exit status $status, one line /^$message/"
    echo "       status $got; it said: $(tail -n 3 <<<"$said")"
    [ -z "$missing" ] || echo "       its display ($out/run-dispatched-$name.txt) lacks$missing"
    failed=1
  fi
done

for entry in "${boots[@]}"; do
  read -r name app expectations code build image <<<"$entry"
  [ -n "${firmware_of[$name]:-}" ] || continue
  "$python" -B -m Tests.Firmware.Checker.image_check --image "${firmware_of[$name]}" \
    --driver "build/$build/$image.efi" --summary "${summary_of[$name]}" || failed=1
done
for entry in "${boots[@]}"; do
  read -r name app expectations code build image <<<"$entry"
  summary=()
  [ -z "${summary_of[$name]:-}" ] || summary=(--firmware-summary "${summary_of[$name]}")
  booted="$app.efi on ${firmware_of[$name]:-the stock $OVMF_CODE}, build/$build/$image"
  echo "== boot $name ($booted) =="
  if ! "$python" -B -m Tests.Firmware.Checker.check --scenario "$expectations" --run "$out/$name" \
      --qemu-status "$(cat "$out/$name.status")" --source-root "$root" "${summary[@]}" \
      --boot "$name" --image "$booted"; then
    failed=1
  fi
done
exit $failed
