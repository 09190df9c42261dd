# SPDX-License-Identifier: MIT
"""Checks one firmware-test boot: the application's own checks from the report channel, the exact
port accesses of each trace window, the bytes on both serial lines and on port 0xCB0."""
import argparse
import json
import os
import sys

from Tools.Qemu import qemu_trace as trace
from Tools.Qemu.driver_ports import starts_driver

from .contract import CONTRACT, PRIMARY, SECONDARY, match
from .debugging import check_symbolization
from .scenarios import SCENARIOS

POST_CODE_PORT = CONTRACT.constants["POST_CODE_PORT"]
LOOP_MARKER_PORT = CONTRACT.constants["LOOP_MARKER_PORT"]


class Results:
    def __init__(self, scenario):
        self.scenario, self.failed, self.passed = scenario, 0, 0

    def check(self, passed, name, details=()):
        print(f"{'PASS' if passed else 'FAIL'} {self.scenario} | {name}")
        if not passed:
            self.failed += 1
            for line in details:
                print(f"       {line}")
        else:
            self.passed += 1
        return passed


def show_difference(expected, actual, where, context=6):
    """Both sequences around the first difference, which is marked."""
    def around(items, mark):
        first, last = max(0, mark - context), min(len(items), mark + context + 1)
        lines = ["     ..."] if first else []
        lines += [f"{'>>' if i == mark else '  '} {i:3} {items[i]}" for i in range(first, last)]
        lines += ["     ..."] if last < len(items) else [f"{'>>' if mark == len(items) else '  '}     (end)"]
        return lines
    e, a = where
    return ["expected:"] + around(expected, e) + ["actual:"] + around(actual, a)


def check_report(results, run, qemu_status):
    results.check(qemu_status != 124, "QEMU finished within its time limit (no hang)")
    path = os.path.join(run, "report.txt")
    lines = open(path, errors="replace").read().splitlines() if os.path.exists(path) else []
    begun = any(line.startswith("begin ") for line in lines)
    ended = any(line.startswith("end ") for line in lines)
    results.check(begun and ended, "the application ran to its end and powered off",
                  [f"last report line: {lines[-1] if lines else '(none)'}", f"QEMU status {qemu_status}"])
    notes, windows = [], []
    for line in lines:
        if line.startswith("ok "):
            results.check(True, line[3:])
            notes = []
        elif line.startswith("not ok "):
            results.check(False, line[7:], notes)
            notes = []
        elif line.startswith("# "):
            notes.append(line[2:])
        elif line.startswith("window "):
            windows.append(line[7:])
    return windows


def check_trace(results, run, names, expected):
    accesses = trace.port_accesses(os.path.join(run, "trace.log"))
    if not results.check(accesses is not None, "trace: the console-disconnect marker is in the port trace"):
        return None
    found = trace.windows(accesses)
    results.check(len(found) == len(names), f"trace: {len(names)} windows are announced and {len(found)} marked")
    for name, actual in zip(names, found):
        sequence = expected["windows"].get(name)
        if not results.check(sequence is not None, f"trace: window '{name}' has an expectation"):
            continue
        where = match(sequence, actual)
        results.check(where is None, f"trace: {name}: the port accesses, exactly and in order",
                      show_difference(sequence, actual, where) if where else ())
    missing = set(expected["windows"]) - set(names)
    results.check(not missing, "trace: every expected window was run", [f"missing: {sorted(missing)}"])
    return accesses


def check_lines(results, run, accesses, expected):
    text = expected["serial"]
    then = expected.get("com1-then")  # what the firmware itself writes to COM1 after the driver
    rebooted = "starts" in expected
    if rebooted and accesses is not None:
        # After the reset the firmware's console has the lines again.
        accesses = trace.until_reset(accesses)
    for label, base, capture in ((f"COM1 (0x{PRIMARY:X})", PRIMARY, "com1.bin"),
                                 (f"COM2 (0x{SECONDARY:X})", SECONDARY, "com2.bin")):
        sent = trace.transmitted(accesses, base) if accesses is not None else None
        follows = then if then is not None and base == PRIMARY else None
        if follows is None:
            results.check(sent == text, f"serial: {label}: the driver sent exactly the expected bytes",
                          [f"sent:     {sent!r}", f"expected: {text!r}"])
        else:
            results.check(sent is not None and sent.startswith(text + follows),
                          f"serial: {label}: the driver sent exactly the expected bytes, then the firmware its report",
                          [f"sent:     {sent[:len(text) + len(follows)] if sent else sent!r}",
                           f"expected: {text + follows!r}"])
        captured = open(os.path.join(run, capture), "rb").read()
        if follows is not None:
            results.check(text + follows in captured, f"serial: {label}: the capture holds them",
                          [f"capture tail: {captured[-256:]!r}"])
        elif rebooted and text:   # the firmware's console fills the rest of the capture: the trace says "nothing"
            results.check(captured.count(text) == 1, f"serial: {label}: the capture holds them once",
                          [f"found {captured.count(text)} times"])
        else:
            results.check(captured.endswith(text), f"serial: {label}: the capture ends with them",
                          [f"capture tail: {captured[-max(len(text), 64):]!r}"])
    # No scenario's build spins in the diagnostic loop: nothing in the whole boot marks it.
    markers = [access for access in trace.port_accesses(os.path.join(run, "trace.log"), whole_boot=True)
               if access.write and access.port == LOOP_MARKER_PORT]
    results.check(not markers, f"port 0x{LOOP_MARKER_PORT:X}: no loop marker in the whole boot",
                  [f"written: {', '.join(str(access) for access in markers[:4])}"])
    codes = open(os.path.join(run, "port-cb0.bin"), "rb").read()
    results.check(codes == expected["port-cb0"], f"port 0x{POST_CODE_PORT:X}: exactly the expected diagnostic codes",
                  [f"captured: {codes.hex(' ') or '(none)'}", f"expected: {expected['port-cb0'].hex(' ') or '(none)'}"])


def check_starts(results, run, expected, firmware_summary):
    """Each boot's dispatched start, from the driver's first access on, access for access."""
    accesses = trace.port_accesses(os.path.join(run, "trace.log"), whole_boot=True)
    found = trace.boots(accesses)
    results.check(len(found) == len(expected["starts"]), f"trace: {len(expected['starts'])} boots, "
                  f"{len(found)} found")
    for number, (sequence, boot) in enumerate(zip(expected["starts"], found), 1):
        boot = trace.without_background(boot)
        first = next((index for index, access in enumerate(boot) if starts_driver(access)), None)
        if not results.check(first is not None, f"trace: boot {number}: the dispatched driver started"):
            continue
        where = match(sequence, boot[first:], prefix=True)
        results.check(where is None, f"trace: boot {number}: the driver's start-up port accesses, exactly and in order",
                      show_difference(sequence, boot[first:first + len(sequence) + 8], where) if where else ())
    volumes = [line.split()[1] for line in open(os.path.join(run, "report.txt"), errors="replace")
               if line.startswith("volume ")]
    wanted = json.load(open(firmware_summary))["dxe_volume"] if firmware_summary else None
    results.check(volumes and all(volume == wanted for volume in volumes),
                  "the driver's device is the DXE volume it was put into, at every boot",
                  [f"reported {volumes}, put into {wanted}"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--run", required=True)
    parser.add_argument("--qemu-status", type=int, required=True)
    parser.add_argument("--source-root", required=True)
    parser.add_argument("--firmware-summary", help="add-driver's summary of the firmware image booted")
    parser.add_argument("--boot", help="the boot's name, on each line (default: the scenario's)")
    parser.add_argument("--image", help="what was booted, named in the last line")
    args = parser.parse_args()

    results = Results(args.boot or args.scenario)
    expected = SCENARIOS[args.scenario](args.source_root)
    names = check_report(results, args.run, args.qemu_status)
    accesses = check_trace(results, args.run, names, expected)
    check_lines(results, args.run, accesses, expected)
    if "symbolize" in expected:
        check_symbolization(results, args.run, expected["symbolize"], args.source_root)
    if "starts" in expected:
        check_starts(results, args.run, expected, args.firmware_summary)
    booted = f" ({args.image})" if args.image else ""
    print(f"{results.scenario}{booted}: {results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
