# SPDX-License-Identifier: MIT
# Shared by the firmware tests and the demonstration: boots an EFI application (or the firmware's
# shell) in Debian's OVMF under QEMU, with both serial ports, the diagnostic code port and the
# applications' report channel (the port contract's ports) captured to files. Source it, from the
# tree's root; it defines functions only.

# OVMF_CODE: the code image (read-only flash); OVMF_VARS: the variable store, copied for each
# boot. Unset, OVMF_VARS is the empty store that fits the code image booted: Debian's 2 MB and
# 4 MB builds each have their own, and the empty one leaves Secure Boot off, so that our unsigned
# applications start on a Secure Boot build too.
OVMF_CODE=${OVMF_CODE:-/usr/share/OVMF/OVMF_CODE_4M.fd}
OVMF_VARS=${OVMF_VARS:-}

# jorv_vars_for CODE: the variable store a boot of CODE uses.
jorv_vars_for() {
  if [ -n "$OVMF_VARS" ]; then
    echo "$OVMF_VARS"
  elif [ "$(stat -L -c %s "$1")" -le $((2 * 1024 * 1024)) ]; then
    echo /usr/share/OVMF/OVMF_VARS.fd
  else
    echo /usr/share/OVMF/OVMF_VARS_4M.fd
  fi
}

# jorv_secure_boot_name CODE: whether the file name says a Secure Boot build, as Debian names them
# (OVMF_CODE*.secboot.fd, and the .ms and .snakeoil names of the same build). Such a build keeps
# its variables in SMM: it needs the machine's SMM, the secure flash and no S3.
jorv_secure_boot_name() {
  case "$(basename "$1")" in
    *.secboot.* | *.ms.* | *.snakeoil.*) return 0 ;;
    *) return 1 ;;
  esac
}

# jorv_fat_dir DIR APP.efi: a FAT drive that boots straight into APP.
jorv_fat_dir() {
  local dir=$1 app=$2
  rm -rf "$dir"
  mkdir -p "$dir/EFI/BOOT"
  cp "$app" "$dir/EFI/BOOT/BOOTX64.EFI"
}

# jorv_qemu_args RUNDIR FATDIR [console]: the machine, the firmware and the captures under
# RUNDIR. With "console", COM1 is the terminal instead of a file (QEMU's monitor behind Ctrl-A C).
# JORV_FIRMWARE names another code image (one with the driver inside); JORV_SECURE_BOOT=1 boots it
# as a Secure Boot build; JORV_REBOOT=1 lets a guest reset restart the machine in the same QEMU
# process, so CMOS survives it.
jorv_qemu_args() {
  local run=$1 fat=$2 mode=${3:-} code=${JORV_FIRMWARE:-$OVMF_CODE} ports diag_port report_port
  cp "$(jorv_vars_for "$code")" "$run/vars.fd"
  ports=$(jorv_contract_values POST_CODE_PORT REPORT_PORT)
  read -r diag_port report_port <<<"$ports"
  QEMU_ARGS=(-m 256 -nographic -net none)
  if [ "${JORV_SECURE_BOOT:-0}" = 1 ]; then
    QEMU_ARGS+=(-machine q35,smm=on -global driver=cfi.pflash01,property=secure,value=on
                -global ICH9-LPC.disable_s3=1)
  else
    QEMU_ARGS+=(-machine q35)
  fi
  [ "${JORV_REBOOT:-0}" = 1 ] || QEMU_ARGS+=(-no-reboot)
  QEMU_ARGS+=(
    -drive "if=pflash,format=raw,readonly=on,file=$code"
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
    -chardev "file,id=diag,path=$run/port-cb0.bin" -device "isa-debugcon,iobase=$diag_port,chardev=diag"
    -chardev "file,id=report,path=$run/report.txt" -device "isa-debugcon,iobase=$report_port,chardev=report"
  )
}

# QEMU's trace of every memory-region access is about 100 MB a boot; the checks read processor
# port I/O only. Kept: port-space lines, except the ACPI timer that the firmware's delay loops poll.
# The timer is nineteen lines in twenty, so the cheap fixed-string match drops it first.
jorv_port_trace_filter() {
  grep -a -v -F "name 'acpi-tmr'" | grep -a -E ' addr 0x[0-9a-f]{1,4} '
}

# jorv_halted RUNDIR: whether the firmware has halted, as its captures show: its own report of an
# exception no handler took (a breakpoint with no debugger, say) is complete on COM1, its last line
# naming the image at the faulting address; the firmware spins after it and never goes on.
jorv_halted() {
  LC_ALL=C grep -q -a -E "^!!!! (Find image based on IP|Can't find image information)" "$1/com1.bin" 2>/dev/null
}

# jorv_stop_at_halt RUNDIR PID: stops PID (the boot's QEMU) once jorv_halted says so, and leaves
# RUNDIR/halted behind; returns when PID has ended.
jorv_stop_at_halt() {
  local run=$1 pid=$2
  while kill -0 "$pid" 2>/dev/null; do
    if jorv_halted "$run"; then
      sleep 0.5   # what is still on its way to the captures
      : >"$run/halted"
      kill "$pid" 2>/dev/null
      return 0
    fi
    sleep 0.5
  done
}

# jorv_boot RUNDIR APP.efi SECONDS [extra QEMU arguments...]: one boot, killed after SECONDS.
# With JORV_TRACE=1 the filtered port trace goes to RUNDIR/trace.log. With JORV_STOP_AT_HALT=1 a
# boot whose firmware halted (jorv_halted) is stopped then, not at the time limit.
# Returns QEMU's status; 124 means it was stopped before it finished: the time ran out, or the
# firmware had halted (then RUNDIR/halted is there).
jorv_boot() {
  local run=$1 app=$2 limit=$3 filter="" status=0 qemu watcher=""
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
    </dev/null >"$run/qemu-output.txt" 2>&1 &
  qemu=$!
  if [ "${JORV_STOP_AT_HALT:-0}" = 1 ]; then
    jorv_stop_at_halt "$run" "$qemu" &
    watcher=$!
  fi
  wait "$qemu" || status=$?
  if [ -n "$watcher" ]; then
    wait "$watcher" || true
    [ ! -e "$run/halted" ] || status=124
  fi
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

# jorv_firmware_with_driver OUTDIR [CODE [FFS]]: CODE (OVMF_CODE unless given) with the driver's
# firmware file FFS (the shipped one unless given) in its DXE volume, at OUTDIR/<CODE's name> (and
# what changed, in OUTDIR/add-driver.json).
jorv_firmware_with_driver() {
  local out=$1 code=${2:-$OVMF_CODE} ffs=${3:-build/uefi/JorvNmiButtonDxe.ffs}
  mkdir -p "$out"
  "$(jorv_python)" -B Tools/Firmware/add-driver.py "$code" "$ffs" \
    "$out/$(basename "$code")" --summary "$out/add-driver.json"
}

# jorv_quiet_build PRESET LOG: configures and builds PRESET, its output in LOG, shown only when the
# build fails (then the status is the build's).
jorv_quiet_build() {
  local preset=$1 log=$2 status=0
  mkdir -p "$(dirname "$log")"
  { cmake --preset "$preset" && cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}"; } >"$log" 2>&1 || status=$?
  if [ $status -ne 0 ]; then
    cat "$log" >&2
    echo "the $preset build failed (its log: $log)" >&2
  fi
  return $status
}

jorv_python() {
  if [ -x /usr/bin/python3 ]; then
    echo /usr/bin/python3
  else
    echo python3
  fi
}

# jorv_contract_values NAME...: the port contract's numbers, in hex on one line (from the root).
jorv_contract_values() {
  "$(jorv_python)" -B -m Host.Contract.port_contract --values "$@"
}
