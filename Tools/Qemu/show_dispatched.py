# SPDX-License-Identifier: MIT
"""Shows what a dispatched boot left (Tools/Qemu/run-dispatched.sh): the driver's start at each
boot from the port trace, the application's findings, the serial lines and port 0xCB0, and ends
with one line that names the outcome by its evidence."""
import argparse
import collections
import json
import os
import sys

from Tools.Qemu import qemu_trace
from Tools.Qemu.driver_ports import (ASSERT_POST_CODE, BOARD_PORTS, DEFAULT_HOOK_PORTS, FIRMWARE_PORTS, POST_CODE_PORT,
                                     UARTS, is_assert_code, is_uart, meaning, starts_console, starts_driver, uarts)

# How the boot ended, as the runner's exit status (Tools/Qemu/run-dispatched.sh --help).
FINISHED, NOT_AS_EXPECTED, NO_DXE, NOT_STARTED, STOPPED_AT_ASSERTION = 0, 1, 3, 4, 5
ASSERT_LINE = "ASSERT [JorvNmiButtonDxe]"
# QEMU's machine: its two UARTs at the PC's bases, captured to files.
CAPTURES = tuple((f"{name} (0x{base:X})", f"{name.lower()}.bin", base) for base, name in UARTS)


def bold(text):
    return f"\033[1m{text}\033[0m" if sys.stdout.isatty() else text


def read(path, binary=False):
    """A capture's contents; a capture QEMU never wrote is empty."""
    try:
        with open(path, "rb" if binary else "r", **({} if binary else {"errors": "replace"})) as capture:
            return capture.read()
    except FileNotFoundError:
        return b"" if binary else ""


def assert_lines(data):
    return [line for line in data.decode("ascii", "replace").replace("\r", "").splitlines()
            if line.startswith(ASSERT_LINE)]


class Build:
    """What the booted build's settings (its JORV_DEFINES, checked when it was configured) and hook
    make of the driver's ports."""

    def __init__(self, defines, hook):
        values = {}
        for define in filter(None, defines.split(";")):
            name, value = define.split("=", 1)
            values[name] = int(value.rstrip("uU"), 0)
        (primary, _), (secondary, _) = uarts()
        self.uarts = uarts(values.get("JORV_SERIAL_REGISTER_BASE", primary),
                           values.get("JORV_SERIAL_SECONDARY_REGISTER_BASE", secondary))
        self.level = values.get("JORV_DEBUG_PRINT_ERROR_LEVEL", 0)
        self.hook = hook
        self.board = bool(defines or hook)

    def start(self, boot):
        """The driver's start in one boot's accesses: (its accesses, the ports its hook used), or None.
        Without a build-time error level it begins with the level's CMOS lookup; with one, the
        platform hook comes first: the start is taken back from the console's first access (or, with
        no UART, the assertion's code) to the firmware's last access between two drivers."""
        if self.level == 0:
            first = next((index for index, access in enumerate(boot) if starts_driver(access)), None)
        else:
            first = next((index for index in range(len(boot)) if starts_console(boot, index, self.uarts)), None)
            while first and boot[first - 1].port not in FIRMWARE_PORTS:
                first -= 1
        if first is None:
            return None
        console = next((index for index in range(first, len(boot)) if is_uart(boot[index], self.uarts)), len(boot))
        ports = dict(BOARD_PORTS)
        if self.hook:
            ports.update({access.port: "platform hook" for access in boot[first:console] if access.port not in ports})
        else:
            ports.update(DEFAULT_HOOK_PORTS)
        shown, dlab = [], {}
        for access in boot[first:]:
            what = meaning(access, dlab, self.uarts, ports)
            if what is None:
                break
            shown.append((access, what))
        return shown, sorted(port for port, what in ports.items() if what == "platform hook")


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


def gather_starts(trace_path, build):
    """Each boot's start of the driver from the port trace: (the start's accesses shown with their
    meaning and its hook's ports, or None where the driver did not start; where 0xD2 went to port
    0xCB0: "start", "boot" (later in that boot) or None)."""
    starts = []
    accesses = qemu_trace.port_accesses(trace_path, whole_boot=True) if os.path.exists(trace_path) else []
    for boot in qemu_trace.boots(accesses):
        boot = qemu_trace.without_background(boot)
        found = build.start(boot)
        coded = any(is_assert_code(access) for access in boot)
        if found is None:
            starts.append((None, "boot" if coded else None))
            continue
        start = [access for access, _ in found[0]]
        starts.append((found, "start" if any(is_assert_code(access) for access in start) else ("boot" if coded else None)))
    return starts


def show_starts(starts, build):
    for number, (found, _) in enumerate(starts, 1):
        print(bold(f"\n== Boot {number}: the driver's start, as the DXE dispatcher ran it (QEMU's port trace) =="))
        if found is None:
            print("  (none of the driver's accesses)")
            continue
        shown, hook_ports = found
        if build.board:
            where = ", ".join(f"{name} at 0x{base:X}" for base, name in build.uarts)
            hook = f"; its hook's: {', '.join(f'0x{port:X}' for port in hook_ports) or 'none'}" if build.hook else ""
            lookup = "" if build.level == 0 else "; no CMOS lookup: the error level is the build's"
            print(f"  (the build's ports: {where}{hook}{lookup})")
        for access, what in shown:
            print(f"  {access!s:28} {what}")


class Evidence:
    """What one run left, read once: the application's report, the captures, port 0xCB0, each
    boot's start and the trace's own findings."""

    def __init__(self, report, captures, codes, starts, build, qemu_status, run, halted):
        self.report, self.captures, self.codes, self.starts = report, captures, codes, starts
        self.qemu_status, self.run, self.halted = qemu_status, run, halted
        # The trace's own findings: a start that prints an assertion has failed a check of its own.
        self.own, self.start_asserts = [], {}
        for number, (found, _) in enumerate(starts, 1):
            if found is not None:
                start = [access for access, _ in found[0]]
                printed = [line for base, _ in build.uarts for line in assert_lines(qemu_trace.transmitted(start, base))]
                self.start_asserts[number] = printed[0] if printed else None
                name = f"boot {number}: the driver's start printed no assertion line"
                self.own.append(f"ok {name}" if not printed else f"not ok {name} (it printed \"{printed[0]}\")")
        # Each assertion line on the captures, with the ports that carried it.
        self.seen = {}
        for port, capture, _ in CAPTURES:
            for line in assert_lines(captures[capture]):
                if port not in self.seen.setdefault(line, []):
                    self.seen[line].append(port)
        self.findings = [line for line in report + self.own if line.startswith(("ok ", "not ok "))]
        self.failed = [line[7:] for line in self.findings if line.startswith("not ok ")]
        self.started = sum(found is not None for found, _ in starts)


def gather(args, build):
    report = read(os.path.join(args.run, "report.txt")).splitlines()
    captures = {name: read(os.path.join(args.run, name), binary=True) for _, name, _ in CAPTURES}
    codes = read(os.path.join(args.run, "port-cb0.bin"), binary=True)
    starts = gather_starts(os.path.join(args.run, "trace.log"), build)
    # The boot's runner leaves this behind when it stopped QEMU because the firmware had halted.
    halted = os.path.exists(os.path.join(args.run, "halted"))
    return Evidence(report, captures, codes, starts, build, args.qemu_status, args.run, halted)


def show(evidence, build, args):
    show_firmware(args.summary, args.firmware)
    show_starts(evidence.starts, build)
    print(bold(f"\n== What the application found (its channel at port 0x{qemu_trace.REPORT_PORT:X}), "
               "and the trace of each start =="))
    for line in evidence.report + evidence.own:
        if line.startswith("ok "):
            print(f"  ok      {line[3:]}")
        elif line.startswith("not ok "):
            print(f"  FAILED  {line[7:]}")
        elif line.startswith(("begin ", "reset", "volume ")):
            print(f"  -- {line}")
    if not evidence.report:
        print("  (nothing: the application did not run)")
    for port, capture, _ in CAPTURES:
        print(bold(f"\n== {port}: the driver's lines =="))
        print("\n".join(f"  {line}" for line in assert_lines(evidence.captures[capture])) or "  (none)")
    print(bold(f"\n== Port 0x{POST_CODE_PORT:X} (diagnostic codes) =="))
    print("  " + (" ".join(f"0x{code:02X}" for code in evidence.codes) or "(none)"))
    print(bold("\n== Summary =="))
    print(f"  {len(evidence.findings) - len(evidence.failed)} findings as expected, {len(evidence.failed)} not")
    print(f"  the driver started in {evidence.started} of the boots; {args.seconds} s in one QEMU process; "
          f"everything is in {args.run}/")
    for base, name in build.uarts:
        if base not in [captured for _, _, captured in CAPTURES]:
            print(f"  the build's {name} at 0x{base:X} is no UART of QEMU's machine: what it sends there reaches no capture")


# What the outcome is judged by, and nothing else: the application's report lines, whether any
# capture holds a byte, how many boots started the driver, where the last boot's 0xD2 went ("in
# boot 2's start", "in boot 2", or None: nowhere), each assertion line with where it was seen, the failed findings and
# all of them, QEMU's status, the run's folder, and whether QEMU was stopped because the firmware had
# halted (its exception report complete on COM1) rather than at the time limit.
Facts = collections.namedtuple("Facts", "report any_capture started last_code asserted failed findings qemu_status run "
                               "halted", defaults=(False,))


def facts(evidence):
    asserted = [(line, " and ".join(ports)) for line, ports in evidence.seen.items()] or [
        (line, f"the build's UARTs in boot {number}'s start (from the port trace)")
        for number, line in evidence.start_asserts.items() if line]
    last = len(evidence.starts)
    part = evidence.starts[-1][1] if evidence.starts else None
    code = f"in boot {last}'s start" if part == "start" else f"in boot {last}" if part else None
    return Facts(evidence.report, any(evidence.captures.values()), evidence.started, code, asserted, evidence.failed,
                 evidence.findings, evidence.qemu_status, evidence.run, evidence.halted)


def verdict(given):
    """How the boot ended, from the facts given alone: (the exit status, the line that says why, or None
    when it finished as expected)."""
    report, status = given.report, given.qemu_status
    if not given.started:
        # DXE's own output: the console on the serial ports (connected by the boot manager, a DXE
        # driver) or the application it started. Release builds of OVMF print nothing before.
        if report or given.any_capture:
            return NOT_STARTED, ("the driver did not start: the firmware reached DXE (its console or the application "
                                 "ran), but the port trace holds none of the driver's accesses")
        return NO_DXE, (f"the firmware never reached DXE: nothing on either serial port and no application report "
                        f"(QEMU status {status}; its output is in {given.run}/qemu-output.txt)")
    finished = any(line.startswith("end ") for line in report) and status != 124
    failed = given.failed
    # A run that did not finish stopped in its last boot: only a 0xD2 in that boot tells of a stop
    # at an assertion (the capture of port 0xCB0 holds every boot's).
    if not finished and given.asserted and given.last_code:
        # The line it stopped at: the last one on the serial captures, else the last one a start
        # sent to UARTs that QEMU's machine does not capture.
        line, where = given.asserted[-1]
        return STOPPED_AT_ASSERTION, (
            f"the driver started and stopped at an assertion: \"{line}\" on {where}; "
            f"0x{ASSERT_POST_CODE:02X} on port 0x{POST_CODE_PORT:X} "
            f"{given.last_code} (the application {'did not finish' if report else 'never ran'}; QEMU status {status})")
    if not finished:
        stopped = ""
        if status == 124:
            stopped = (", stopped once the firmware halted at an exception (its report is on COM1)" if given.halted
                       else ", stopped after the time allowed")
        return NOT_AS_EXPECTED, (f"the driver started, but the boot did not finish (QEMU status {status}{stopped}; "
                                 f"{'the application never ran' if not report else 'the application did not end'}; "
                                 f"{len(failed)} findings failed)")
    if failed:
        return NOT_AS_EXPECTED, (f"the driver ran and {len(failed)} of {len(given.findings)} findings failed; "
                                 f"the first: {failed[0]}")
    return FINISHED, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True)
    parser.add_argument("--firmware", required=True, help="the code image booted")
    parser.add_argument("--summary", help="add-driver's summary, when the runner put the driver in")
    parser.add_argument("--defines", default="", help="the booted build's JORV_DEFINES")
    parser.add_argument("--hook", default="", help="the booted build's JORV_PLATFORM_HOOK, if any")
    parser.add_argument("--seconds", type=int, required=True)
    parser.add_argument("--qemu-status", type=int, required=True)
    args = parser.parse_args()
    build = Build(args.defines, args.hook)
    evidence = gather(args, build)
    show(evidence, build, args)
    status, line = verdict(facts(evidence))
    if line:
        print(line, file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
