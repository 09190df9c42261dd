# SPDX-License-Identifier: MIT
# Shared by the firmware tests and the demonstration: boots an EFI application (or the firmware's
# shell) in Debian's OVMF under QEMU, with both serial ports, port 0xCB0 and the applications'
# report channel at port 0x402 captured to files. Source it; it defines functions only.

OVMF_CODE=${OVMF_CODE:-/usr/share/OVMF/OVMF_CODE_4M.fd}
OVMF_VARS=${OVMF_VARS:-/usr/share/OVMF/OVMF_VARS_4M.fd}

# jorv_fat_dir DIR APP.efi: a FAT drive that boots straight into APP.
jorv_fat_dir() {
  local dir=$1 app=$2
  rm -rf "$dir"
  mkdir -p "$dir/EFI/BOOT"
  cp "$app" "$dir/EFI/BOOT/BOOTX64.EFI"
}

# jorv_qemu_args RUNDIR FATDIR [console]: the machine, the firmware and the captures under
# RUNDIR. With "console", COM1 is the terminal instead of a file (QEMU's monitor behind Ctrl-A C).
# JORV_FIRMWARE names another code image (one with the driver inside); JORV_REBOOT=1 lets a guest
# reset restart the machine in the same QEMU process, so CMOS survives it.
jorv_qemu_args() {
  local run=$1 fat=$2 mode=${3:-}
  cp "$OVMF_VARS" "$run/vars.fd"
  QEMU_ARGS=(-machine q35 -m 256 -nographic -net none)
  [ "${JORV_REBOOT:-0}" = 1 ] || QEMU_ARGS+=(-no-reboot)
  QEMU_ARGS+=(
    -drive "if=pflash,format=raw,readonly=on,file=${JORV_FIRMWARE:-$OVMF_CODE}"
    -drive "if=pflash,format=raw,file=$run/vars.fd"
    -drive "format=raw,file=fat:rw:$fat"
  )
  if [ "$mode" = console ]; then
    QEMU_ARGS+=(-chardev stdio,id=com1,mux=on,signal=off -serial chardev:com1 -mon chardev=com1,mode=readline)
  else
    QEMU_ARGS+=(-monitor none -chardev "file,id=com1,path=$run/com1.bin" -serial chardev:com1)
  fi
  QEMU_ARGS+=(
    -chardev "file,id=com2,path=$run/com2.bin" -serial chardev:com2
    -chardev "file,id=diag,path=$run/port-cb0.bin" -device isa-debugcon,iobase=0xcb0,chardev=diag
    -chardev "file,id=report,path=$run/report.txt" -device isa-debugcon,iobase=0x402,chardev=report
  )
}

# QEMU's trace of every memory-region access is about 100 MB a boot; the checks read processor
# port I/O only. Kept: port-space lines, except the ACPI timer that the firmware's delay loops poll.
jorv_port_trace_filter() {
  grep -a -E ' addr 0x[0-9a-f]{1,4} ' | grep -a -v -F "name 'acpi-tmr'"
}

# jorv_boot RUNDIR APP.efi SECONDS [extra QEMU arguments...]: one boot, killed after SECONDS.
# With JORV_TRACE=1 the filtered port trace goes to RUNDIR/trace.log.
# Returns QEMU's status; 124 means the time ran out.
jorv_boot() {
  local run=$1 app=$2 limit=$3 filter="" status=0
  shift 3
  rm -rf "$run"
  mkdir -p "$run"
  jorv_fat_dir "$run/fat" "$app"
  jorv_qemu_args "$run" "$run/fat"
  if [ "${JORV_TRACE:-0}" = 1 ]; then
    mkfifo "$run/trace.fifo"
    jorv_port_trace_filter <"$run/trace.fifo" >"$run/trace.log" &
    filter=$!
    set -- -trace 'memory_region_ops_*' -D "$run/trace.fifo" "$@"
  fi
  timeout --kill-after=5 "$limit" qemu-system-x86_64 "${QEMU_ARGS[@]}" "$@" \
    </dev/null >"$run/qemu-output.txt" 2>&1 || status=$?
  if [ -n "$filter" ]; then
    # The filter ends when QEMU closes the trace; one that QEMU never opened waits for a writer.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$filter" 2>/dev/null || break
      sleep 0.2
    done
    if kill -0 "$filter" 2>/dev/null; then
      timeout 2 bash -c ': >"$1"' _ "$run/trace.fifo" 2>/dev/null || true
    fi
    wait "$filter" || true
    rm -f "$run/trace.fifo"
  fi
  return $status
}

# jorv_firmware_with_driver OUTDIR: OVMF's code image with the driver's firmware file in its DXE
# volume, at OUTDIR/OVMF_CODE_4M.fd (and what changed, in OUTDIR/add-driver.json).
jorv_firmware_with_driver() {
  local out=$1
  mkdir -p "$out"
  "$(jorv_python)" -B Tools/Firmware/add-driver.py "$OVMF_CODE" build/uefi/JorvNmiButtonDxe.ffs \
    "$out/$(basename "$OVMF_CODE")" --summary "$out/add-driver.json"
}

jorv_python() {
  if [ -x /usr/bin/python3 ]; then
    echo /usr/bin/python3
  else
    echo python3
  fi
}
