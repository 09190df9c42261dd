# SPDX-License-Identifier: MIT
"""show_dispatched on the captures of boots that never happened: each outcome of a dispatched
boot named by its evidence, with its exit status and one line, and a board build's start found
and shown at that build's ports."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
ASSERT = "ASSERT [JorvNmiButtonDxe] ModuleLists.cpp(18): !RETURN_ERROR (Status)"
BOARD = "JORV_SERIAL_REGISTER_BASE=0x3E8;JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000046"

# The firmware's last access before a driver's start, and the first after it.
PCI = [("w", 0xCF8, 0x0)]
FW_CFG = [("w", 0x510, 0x0)]
# The shipped driver's start: the error level's CMOS lookup, the default hook's first probe, the
# console's FIFO check.
LOOKUP = [a for index in range(4) for a in (("w", 0x70, 0x7A + index), ("r", 0x71, 0x00))]
SHIPPED_START = LOOKUP + [("w", 0x4E, 0x07), ("w", 0x4F, 0x03), ("r", 0x3FA, 0xC1)]
# The application's own CMOS accesses, which look like the start of a lookup.
APP_CMOS = [("w", 0x70, 0x7A), ("r", 0x71, 0x00)]
POST_CODE = [("w", 0xCB0, 0xD2)]
RESET = [("w", 0x80, 0xB3)]


def sent(text, *bases):
    """The console's writes of text to the UARTs at bases, byte by byte, both ports in turn."""
    return [("w", base, byte) for byte in text.encode() for base in bases]


def lines(*texts):
    return "".join(f"\r\n{text}\r\n" for text in texts).encode()


def app_report(failed=(), end=True):
    report = ["begin dispatched", "ok the NMI-button protocol is installed"] + [f"not ok {name}" for name in failed]
    return "\n".join(report + (["end dispatched"] if end else [])) + "\n"


def show(run, defines="", hook="", status=0):
    done = subprocess.run([sys.executable, "-B", "-m", "Tools.Qemu.show_dispatched", "--run", run, "--firmware",
                           "code.fd", "--seconds", "1", "--qemu-status", str(status), "--defines", defines,
                           "--hook", hook], cwd=ROOT, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


class Outcomes(unittest.TestCase):
    def run_dir(self, work, trace=(), report="", com1=b"", com2=b"", codes=b""):
        run = os.path.join(work, "boot")
        os.makedirs(run, exist_ok=True)
        with open(os.path.join(run, "trace.log"), "w") as out:
            for kind, port, value in trace:
                out.write(f"memory_region_ops_{'write' if kind == 'w' else 'read'} cpu 0 mr 0x1 addr 0x{port:x} "
                          f"value 0x{value:x} size 1\n")
        for name, data in (("com1.bin", com1), ("com2.bin", com2), ("port-cb0.bin", codes)):
            with open(os.path.join(run, name), "wb") as out:
                out.write(data)
        with open(os.path.join(run, "report.txt"), "w") as out:
            out.write(report)
        return run

    # name, trace, report, COM1, COM2, port 0xCB0, QEMU status, exit status, the line's start
    CASES = [
        ("nothing ran", [], "", b"", b"", b"", 124, 3, "the firmware never reached DXE: nothing on either serial port"),
        ("DXE without the driver", PCI + FW_CFG, app_report(["exactly one handle carries the debug-mask protocol"]),
         lines("firmware console"), b"", b"", 0, 4, "the driver did not start: the firmware reached DXE"),
        ("stopped at its start's assertion",
         PCI + SHIPPED_START + sent(f"\r\n{ASSERT}\r\n", 0x3F8, 0x2F8) + POST_CODE, "", lines(ASSERT), lines(ASSERT),
         b"\xD2", 124, 5,
         f"the driver started and stopped at an assertion: \"{ASSERT}\" on COM1 (0x3F8) and COM2 (0x2F8); "
         "0xD2 on port 0xCB0 in boot 1's start (the application never ran; QEMU status 124)"),
        # The application asks for an assertion (an unknown ID) and catches its breakpoint: no stop.
        ("an assertion the application asked for", PCI + SHIPPED_START + FW_CFG + sent("ASSERT x", 0x3F8) + POST_CODE,
         app_report(), lines("ASSERT [JorvNmiButtonDxe] JorvRegisterPostMessageDxeLib.cpp(76): IsMessageFound"), b"",
         b"\xD2", 0, 0, ""),
        ("a finding failed", PCI + SHIPPED_START + FW_CFG, app_report(["GetInfo returns the information word"]),
         b"", b"", b"", 0, 1, "the driver ran and 1 of 3 findings failed; the first: GetInfo returns the information word"),
        ("a hang with no assertion", PCI + SHIPPED_START + FW_CFG, app_report(end=False), b"", b"", b"", 124, 1,
         "the driver started, but the boot did not finish (QEMU status 124, stopped after the time allowed; "
         "the application did not end; 0 findings failed)"),
        ("an assertion at a start that went on", PCI + SHIPPED_START + sent(f"\r\n{ASSERT}\r\n", 0x3F8) + POST_CODE
         + FW_CFG + RESET + PCI + SHIPPED_START + FW_CFG, app_report(), lines(ASSERT), b"", b"\xD2", 0, 1,
         f"the driver ran and 1 of 3 findings failed; the first: boot 1: the driver's start printed no assertion "
         f"line (it printed \"{ASSERT}\")"),
        # Boot 1's assertion went on (0xD2 there); boot 2 printed one and hung before any code: no
        # stop at an assertion is shown for the boot that did not finish.
        ("an assertion line without 0xD2 in the boot that did not finish",
         PCI + SHIPPED_START + sent(f"\r\n{ASSERT}\r\n", 0x3F8) + POST_CODE + FW_CFG + RESET + PCI + SHIPPED_START
         + sent(f"\r\n{ASSERT}\r\n", 0x3F8), app_report(end=False), lines(ASSERT, ASSERT), b"", b"\xD2", 124, 1,
         "the driver started, but the boot did not finish (QEMU status 124, stopped after the time allowed; "
         "the application did not end; 2 findings failed)"),
    ]

    def test_each_outcome_by_its_evidence(self):
        for name, trace, report, com1, com2, codes, status, expected, line in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                code, _, said = show(self.run_dir(work, trace, report, com1, com2, codes), status=status)
                self.assertEqual(code, expected, said)
                if expected:
                    self.assertEqual(len(said.splitlines()), 1, said)
                    self.assertTrue(said.startswith(line), said)
                else:
                    self.assertEqual(said, "")

    def test_a_boot_the_runner_stopped_at_a_halt_says_so(self):
        # What jorv_boot leaves when it stopped QEMU at the firmware's exception report.
        with tempfile.TemporaryDirectory() as work:
            run = self.run_dir(work, PCI + SHIPPED_START + FW_CFG, app_report(end=False))
            open(os.path.join(run, "halted"), "w").close()
            code, _, said = show(run, status=124)
        self.assertEqual(code, 1, said)
        self.assertIn("(QEMU status 124, stopped once the firmware halted at an exception (its report is on COM1); "
                      "the application did not end", said)

    def test_a_board_build_is_shown_at_its_own_ports(self):
        # A build-time level: no CMOS lookup. The hook's Super I/O at 0x2E comes first, then the
        # console at 0x3E8; the application's CMOS accesses later are not the driver's start.
        hook = [("w", 0x2E, 0x87), ("w", 0x2E, 0x87), ("w", 0x2E, 0x20), ("r", 0x2F, 0xFF), ("w", 0x2E, 0xAA)]
        # The console's FIFO check before its first burst, where nothing decodes 0x3E8.
        check = [("r", 0x3EA, 0xFF), ("r", 0x3ED, 0xFF), ("r", 0x2FD, 0x60)]
        trace = (PCI + [("w", 0x92, 0x00)] + PCI + hook + check + sent("\r\nASSERT", 0x3E8, 0x2F8) + POST_CODE
                 + [("r", 0x3F9, 0)] + APP_CMOS)
        with tempfile.TemporaryDirectory() as work:
            run = self.run_dir(work, trace, "", b"", lines(ASSERT), b"\xD2")
            code, shown, said = show(run, BOARD, "/boards/MyBoardHook.cpp", status=124)
            self.assertEqual(code, 5, said)
            self.assertIn(f"\"{ASSERT}\" on COM2 (0x2F8); 0xD2 on port 0xCB0 in boot 1's start", said)
            start = shown.split("== Boot 1: the driver's start")[1].split("\n==")[0].splitlines()[1:]
            self.assertEqual(start[0], "  (the build's ports: COM1 at 0x3E8, COM2 at 0x2F8; its hook's: 0x2E, 0x2F; "
                                       "no CMOS lookup: the error level is the build's)")
            listed = [line.split() for line in start[1:]]
            self.assertEqual(listed[:6], [["out8", "0x02E", "<-", "0x87", "platform", "hook"]] * 2 + [
                ["out8", "0x02E", "<-", "0x20", "platform", "hook"], ["in8", "0x02F", "->", "0xFF", "platform", "hook"],
                ["out8", "0x02E", "<-", "0xAA", "platform", "hook"], ["in8", "0x3EA", "->", "0xFF", "COM1", "IIR"]])
            self.assertEqual(listed[-1], ["out8", "0xCB0", "<-", "0xD2", "diagnostic", "code"],
                             "it ends at the first access to no port of the build (QEMU's COM1 at 0x3F8)")
            self.assertIn("the build's COM1 at 0x3E8 is no UART of QEMU's machine", shown)


    def test_a_board_start_is_found_by_its_console_or_its_code(self):
        hook = [("w", 0x2E, 0x87), ("r", 0x2F, 0xFF)]
        # name, settings, trace, exit status, the start's first access shown
        cases = [
            # No primary UART: the console writes nothing, and the assertion's code marks the start.
            ("no primary UART", "JORV_SERIAL_REGISTER_BASE=0;JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000046",
             PCI + hook + POST_CODE + FW_CFG, 0, "out8 0x02E <- 0x87"),
            # The firmware's own console on QEMU's COM2, which the board shares, writes first: no start.
            ("the firmware's console alone", BOARD, PCI + [("w", 0x2FB, 0x80), ("r", 0x2F8, 0x0C)] + FW_CFG, 4, None),
            # A build that keeps its primary at 0x3F8: the firmware's console reads LCR there once
            # and programs it, and no application ran. That is no start of the driver's.
            ("the firmware's console on the build's COM1, no application", "JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000046",
             PCI + [("r", 0x3FB, 0x03), ("w", 0x3FB, 0x83), ("r", 0x3F8, 0x01), ("w", 0x3FB, 0x03)] + FW_CFG, 4, None,
             ""),
        ]
        for name, defines, trace, expected, first, *report in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                run = self.run_dir(work, trace, report[0] if report else app_report(), lines("firmware console"), b"",
                                   b"")
                code, shown, said = show(run, defines, "/boards/MyBoardHook.cpp")
                self.assertEqual(code, expected, said)
                if first:
                    start = shown.split("== Boot 1: the driver's start")[1].splitlines()
                    self.assertTrue(start[2].startswith(f"  {first}"), start[:3])


class Verdict(unittest.TestCase):
    """The outcome from the facts alone, with no capture read: each row the facts that decide it."""

    def test_each_outcome_from_its_facts(self):
        from Tools.Qemu.show_dispatched import Facts, verdict
        stop = [(ASSERT, "COM1 (0x3F8)")]
        report, ended = ["begin dispatched", "ok x"], ["begin dispatched", "ok x", "end dispatched"]
        # name, facts, exit status, the line (None: none)
        cases = [
            ("nothing at all", Facts([], False, 0, None, [], [], [], 124, "run"), 3,
             "the firmware never reached DXE: nothing on either serial port and no application report (QEMU status "
             "124; its output is in run/qemu-output.txt)"),
            ("only the firmware's console", Facts([], True, 0, None, [], [], [], 124, "run"), 4,
             "the driver did not start: the firmware reached DXE (its console or the application ran), but the port "
             "trace holds none of the driver's accesses"),
            ("an application, no start", Facts(report, False, 0, None, [], [], ["ok x"], 0, "run"), 4,
             "the driver did not start: "),
            ("a stop at the last boot's start", Facts([], True, 1, "in boot 1's start", stop, [], [], 124, "run"), 5,
             f"the driver started and stopped at an assertion: \"{ASSERT}\" on COM1 (0x3F8); 0xD2 on port 0xCB0 in "
             "boot 1's start (the application never ran; QEMU status 124)"),
            ("a line but no 0xD2 in the last boot", Facts(report, True, 2, None, stop, [], ["ok x"], 124, "run"), 1,
             "the driver started, but the boot did not finish (QEMU status 124, stopped after the time allowed; the "
             "application did not end; 0 findings failed)"),
            # A crash with no assertion: the runner stopped QEMU at the firmware's exception report.
            ("a halt at an exception, no assertion", Facts(report, True, 1, None, [], [], ["ok x"], 124, "run", True), 1,
             "the driver started, but the boot did not finish (QEMU status 124, stopped once the firmware halted at "
             "an exception (its report is on COM1); the application did not end; 0 findings failed)"),
            ("QEMU ended before the application did", Facts(report, False, 1, None, [], [], ["ok x"], 0, "run"), 1,
             "the driver started, but the boot did not finish (QEMU status 0; the application did not end; "
             "0 findings failed)"),
            ("a finding failed", Facts(ended, False, 1, None, [], ["y"], ["ok x", "not ok y"], 0, "run"), 1,
             "the driver ran and 1 of 2 findings failed; the first: y"),
            # An assertion the application asked for and caught: a boot that finished did not stop.
            ("an assertion in a finished boot", Facts(ended, True, 1, "in boot 1", stop, [], ["ok x"], 0, "run"), 0,
             None),
        ]
        for name, facts, status, line in cases:
            with self.subTest(name):
                got, said = verdict(facts)
                self.assertEqual(got, status)
                if line is None:
                    self.assertIsNone(said)
                else:
                    self.assertTrue(said.startswith(line), said)


if __name__ == "__main__":
    unittest.main()
