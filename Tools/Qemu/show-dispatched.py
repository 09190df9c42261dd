# SPDX-License-Identifier: MIT
"""Shows what a dispatched boot left (Tools/Qemu/run-dispatched.sh): the driver's start at each
boot from the port trace, the application's findings, the serial lines and port 0xCB0."""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Tests/Firmware/Checker"))

import trace  # noqa: E402
from contract import starts_driver  # noqa: E402

# The ports of the driver's hardware contract, by what they are.
PORTS = {0x70: "CMOS index", 0x71: "CMOS data", 0x4E: "Super I/O index", 0x4F: "Super I/O data",
         0xCB0: "diagnostic code", 0xE8: "loop marker"}
UART = {0: ("THR", "DLL"), 1: ("IER", "DLM"), 3: ("LCR", "LCR"), 4: ("MCR", "MCR"), 5: ("LSR", "LSR")}


def meaning(access, dlab):
    """What the access is to; dlab holds each UART's divisor-latch bit as the trace set it."""
    for base, name in ((0x3F8, "COM1"), (0x2F8, "COM2")):
        if base <= access.port < base + 8:
            offset = access.port - base
            if offset == 2:
                return f"{name} {'FCR' if access.write else 'IIR'}"
            if offset == 3 and access.write:
                dlab[base] = bool(access.value & 0x80)
            names = UART.get(offset, (f"register {offset}",) * 2)
            return f"{name} {names[dlab.get(base, False)]}"
    return PORTS.get(access.port)


def bold(text):
    return f"\033[1m{text}\033[0m" if sys.stdout.isatty() else text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--summary", required=True)
    parser.add_argument("--seconds", type=int, required=True)
    parser.add_argument("--qemu-status", type=int, required=True)
    args = parser.parse_args()
    summary = json.load(open(args.summary))
    report = open(os.path.join(args.run, "report.txt"), errors="replace").read().splitlines()

    print(bold("\n== The firmware image =="))
    before, after = summary["before"], summary["after"]
    print(f"  file {summary['file']} in DXE volume {summary['dxe_volume']}")
    print(f"  DXE volume used: {before['dxe_volume_used']} -> {after['dxe_volume_used']} bytes "
          f"of {summary['dxe_volume_size']}")
    print(f"  LZMA section holding it: {before['compressed_sections'][0]} -> {after['compressed_sections'][0]} bytes")

    accesses = trace.port_accesses(os.path.join(args.run, "trace.log"), whole_boot=True)
    for number, boot in enumerate(trace.boots(accesses), 1):
        boot = trace.without_background(boot)
        print(bold(f"\n== Boot {number}: the driver's start, as the DXE dispatcher ran it (QEMU's port trace) =="))
        first = next((index for index, access in enumerate(boot) if starts_driver(access)), None)
        if first is None:
            print("  (the driver did not start)")
            continue
        dlab = {}
        for access in boot[first:]:
            what = meaning(access, dlab)
            if what is None:
                break
            print(f"  {access!s:28} {what}")

    print(bold("\n== What the application found (its channel at port 0x402) =="))
    for line in report:
        if line.startswith("ok "):
            print(f"  ok      {line[3:]}")
        elif line.startswith("not ok "):
            print(f"  FAILED  {line[7:]}")
        elif line.startswith(("begin ", "reset", "volume ")):
            print(f"  -- {line}")
    for port, capture in (("COM1 (0x3F8)", "com1.bin"), ("COM2 (0x2F8)", "com2.bin")):
        lines = [line for line in open(os.path.join(args.run, capture), "rb").read().decode("ascii", "replace")
                 .replace("\r", "").splitlines() if line.startswith("ASSERT [JorvNmiButtonDxe]")]
        print(bold(f"\n== {port}: the driver's lines =="))
        print("\n".join(f"  {line}" for line in lines) or "  (none)")
    codes = open(os.path.join(args.run, "port-cb0.bin"), "rb").read()
    print(bold("\n== Port 0xCB0 (diagnostic codes) =="))
    print("  " + (" ".join(f"0x{code:02X}" for code in codes) or "(none)"))
    failed = sum(line.startswith("not ok ") for line in report)
    ended = any(line.startswith("end ") for line in report)
    print(bold("\n== Summary =="))
    print(f"  {sum(line.startswith('ok ') for line in report)} findings as expected, {failed} not")
    print(f"  two boots in one QEMU process: {args.seconds} s; everything is in {args.run}/")
    if args.qemu_status == 124 or not ended or failed:
        print("the dispatched demonstration did not finish as expected", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
