# SPDX-License-Identifier: MIT
"""Shows what a dispatched boot left (Tools/Qemu/run-dispatched.sh): the driver's start at each
boot from the port trace, the application's findings, the serial lines and port 0xCB0."""
import argparse
import json
import os
import sys

from Tools.Qemu import qemu_trace
from Tools.Qemu.driver_ports import meaning, starts_driver

# How the boot ended, as the runner's exit status (Tools/Qemu/run-dispatched.sh --help).
FINISHED, NOT_AS_EXPECTED, NO_DXE, NOT_STARTED = 0, 1, 3, 4


def bold(text):
    return f"\033[1m{text}\033[0m" if sys.stdout.isatty() else text


def read(path, binary=False):
    """A capture's contents; a capture QEMU never wrote is empty."""
    try:
        with open(path, "rb" if binary else "r", **({} if binary else {"errors": "replace"})) as capture:
            return capture.read()
    except FileNotFoundError:
        return b"" if binary else ""


def show_firmware(summary_path, firmware):
    print(bold("\n== The firmware image =="))
    if summary_path is None:
        print(f"  {firmware}, booted as given (the driver's firmware file already inside)")
        return
    with open(summary_path) as summary_file:
        summary = json.load(summary_file)
    before, after = summary["before"], summary["after"]
    print(f"  {firmware}: file {summary['file']} in DXE volume {summary['dxe_volume']}")
    print(f"  DXE volume used: {before['dxe_volume_used']} -> {after['dxe_volume_used']} bytes "
          f"of {summary['dxe_volume_size']}")
    print(f"  LZMA section holding it: {before['compressed_sections'][0]} -> {after['compressed_sections'][0]} bytes")


def show_starts(trace_path):
    """Each boot's start of the driver from the port trace; the number of boots it started in."""
    started = 0
    accesses = qemu_trace.port_accesses(trace_path, whole_boot=True) if os.path.exists(trace_path) else []
    for number, boot in enumerate(qemu_trace.boots(accesses), 1):
        boot = qemu_trace.without_background(boot)
        print(bold(f"\n== Boot {number}: the driver's start, as the DXE dispatcher ran it (QEMU's port trace) =="))
        first = next((index for index, access in enumerate(boot) if starts_driver(access)), None)
        if first is None:
            print("  (none of the driver's accesses)")
            continue
        started += 1
        dlab = {}
        for access in boot[first:]:
            what = meaning(access, dlab)
            if what is None:
                break
            print(f"  {access!s:28} {what}")
    return started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--firmware", required=True, help="the code image booted")
    parser.add_argument("--summary", help="add-driver's summary, when the runner put the driver in")
    parser.add_argument("--seconds", type=int, required=True)
    parser.add_argument("--qemu-status", type=int, required=True)
    args = parser.parse_args()
    report = read(os.path.join(args.run, "report.txt")).splitlines()
    captures = {name: read(os.path.join(args.run, name), binary=True) for name in ("com1.bin", "com2.bin")}

    show_firmware(args.summary, args.firmware)
    started = show_starts(os.path.join(args.run, "trace.log"))

    print(bold("\n== What the application found (its channel at port 0x402) =="))
    for line in report:
        if line.startswith("ok "):
            print(f"  ok      {line[3:]}")
        elif line.startswith("not ok "):
            print(f"  FAILED  {line[7:]}")
        elif line.startswith(("begin ", "reset", "volume ")):
            print(f"  -- {line}")
    if not report:
        print("  (nothing: the application did not run)")
    for port, capture in (("COM1 (0x3F8)", "com1.bin"), ("COM2 (0x2F8)", "com2.bin")):
        lines = [line for line in captures[capture].decode("ascii", "replace").replace("\r", "").splitlines()
                 if line.startswith("ASSERT [JorvNmiButtonDxe]")]
        print(bold(f"\n== {port}: the driver's lines =="))
        print("\n".join(f"  {line}" for line in lines) or "  (none)")
    codes = read(os.path.join(args.run, "port-cb0.bin"), binary=True)
    print(bold("\n== Port 0xCB0 (diagnostic codes) =="))
    print("  " + (" ".join(f"0x{code:02X}" for code in codes) or "(none)"))
    failed = sum(line.startswith("not ok ") for line in report)
    ended = any(line.startswith("end ") for line in report)
    print(bold("\n== Summary =="))
    print(f"  {sum(line.startswith('ok ') for line in report)} findings as expected, {failed} not")
    print(f"  the driver started in {started} of the boots; {args.seconds} s in one QEMU process; "
          f"everything is in {args.run}/")
    if not started:
        # DXE's own output: the console on the serial ports (connected by the boot manager, a DXE
        # driver) or the application it started. Release builds of OVMF print nothing before.
        if report or any(captures.values()):
            print("the driver did not start: the firmware reached DXE (its console or the application "
                  "ran), but the port trace holds none of the driver's accesses", file=sys.stderr)
            return NOT_STARTED
        print(f"the firmware never reached DXE: nothing on either serial port and no application report "
              f"(QEMU status {args.qemu_status}; its output is in {args.run}/qemu-output.txt)", file=sys.stderr)
        return NO_DXE
    if args.qemu_status == 124 or not ended or failed:
        print("the dispatched demonstration did not finish as expected", file=sys.stderr)
        return NOT_AS_EXPECTED
    return FINISHED


if __name__ == "__main__":
    sys.exit(main())
