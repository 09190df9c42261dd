# SPDX-License-Identifier: MIT
"""jorv-symbolize against the images `make image` built: function starts and the assertion's
breakpoint map to the lines the sources hold, a firmware exception dump is read as the firmware
prints it, and addresses outside the image or dumps of another image are refused."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from builders import SOURCE_ROOT as ROOT, TOOLS, UEFI_BUILD as BUILD
from disassembly import breakpoints
from jorvfw.linkmap import read_map
from jorvfw.pe import read_pe

TOOL = os.path.join(TOOLS, "jorv-symbolize")

DEBUG_LIB = "Driver/Library/BaseDebugLibSerialPort/DebugLib.cpp"

# The firmware's report of an exception, as it reaches COM1 (CR LF line ends, console colours).
DUMP = ("\x1b[1m\x1b[33mShell> \x1b[0mload fs0:\\JorvNmiButtonDxe.efi\r\n"
        "ASSERT [JorvNmiButtonDxe] JorvNmiButtonDxe.cpp(35): &gJorvNmiButtonProtocolGuid already installed\r\n"
        "!!!! X64 Exception Type - {type:02X}({name})  CPU Apic ID - 00000000 !!!!\r\n"
        "RIP  - {rip:016X}, CS  - 0000000000000038, RFLAGS - 0000000000000206\r\n"
        "RAX  - 00000000000002D2, RCX - 0000000000000CB0, RDX - 0000000000000CB0\r\n"
        "RBX  - 0000000000000000, RSP - 000000000FEA0158, RBP - 000000000DE59618\r\n"
        "FXSAVE_STATE - 000000000FE9FDB0\r\n"
        "!!!! Find image based on IP(0x{rip:X}) (No PDB)  (ImageBase={base:016X}, EntryPoint={entry:016X}) !!!!\r\n")
BASE = 0xDE0A000


def source_line(path, pattern, after=None):
    """The one line of path matching pattern (after the first line matching `after`)."""
    with open(os.path.join(ROOT, path)) as source:
        lines = list(enumerate(source, 1))
    if after is not None:
        lines = lines[next(i for i, (_, text) in enumerate(lines) if re.search(after, text)):]
    found = [number for number, text in lines if re.search(pattern, text)]
    return found[0]


def run(*arguments, stdin=None):
    result = subprocess.run([sys.executable, TOOL, *arguments], input=stdin, capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


def outermost(stdout):
    frames = re.findall(r"^  #\d+ (.+?) at (\S+):(\d+)", stdout, re.M)
    return frames[-1] if frames else None


class Image:
    def __init__(self, name):
        self.symbols = os.path.join(BUILD, f"{name}.debug")
        self.efi = os.path.join(BUILD, f"{name}.efi")
        self.pe = read_pe(self.efi)
        self.publics = read_map(os.path.join(BUILD, f"{name}.map")).publics(self.pe.image_base)

    def dump(self, rip, type=0x03, name="#BP - Breakpoint", entry=None):
        entry = BASE + self.pe.entry_point if entry is None else entry
        return DUMP.format(type=type, name=name, rip=rip, base=BASE, entry=entry)


@unittest.skipUnless(BUILD, "JORV_UEFI_BUILD_DIR names no uefi build")
class Symbolize(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = Image("JorvNmiButtonDxe")

    def test_function_starts_map_to_their_definitions(self):
        for name, path, pattern in (
                ("DebugAssert", DEBUG_LIB, r"^VOID DebugAssert\("),
                ("SerialPortWrite", "Driver/Library/DualSerialPortLib16550/DualSerialPortLib16550.cpp",
                 r"^UINTN SerialPortWrite\("),
                ("GetDebugPrintErrorLevel", "Driver/Library/DebugPrintErrorLevelLib/DebugPrintErrorLevelLib.cpp",
                 r"^UINT32 GetDebugPrintErrorLevel\(")):
            with self.subTest(name):
                status, out, err = run("--symbols", self.image.symbols, f"0x{BASE + self.image.publics[name]:X}",
                                       f"0x{BASE:X}")
                self.assertEqual(status, 0, err)
                self.assertEqual(outermost(out), (name, path, str(source_line(path, pattern))))
                self.assertIn(f"symbol {name}+0x0\n", out)

    def test_a_function_of_a_files_own_namespace_keeps_its_scope_and_loses_its_parameters(self):
        listing = subprocess.run(["llvm-nm", "--defined-only", self.image.symbols], check=True, capture_output=True,
                                 text=True).stdout
        address = next(int(line.split()[0], 16) for line in listing.splitlines() if "?GetInfo@" in line)
        rva = address - self.image.pe.image_base
        status, out, err = run("--symbols", self.image.symbols, f"0x{BASE + rva:X}", f"0x{BASE:X}")
        self.assertEqual(status, 0, err)
        path = "Driver/Features/JorvNmiButtonDxe/JorvNmiButtonDxe.cpp"
        function, file, line = outermost(out)
        self.assertEqual(function, "NmiButtonDxe::GetInfo")
        self.assertEqual((file, line), (path, str(source_line(path, r"^static UINT32 EFIAPI GetInfo\("))))

    def test_the_assertion_breakpoint_in_a_dump_maps_to_the_line_of_DebugAssert_that_stops(self):
        traps = breakpoints(self.image.efi, self.image.pe.image_base, self.image.publics, "DebugAssert")
        self.assertEqual(len(traps), 1, "DebugAssert stops at one int3 of its own")
        stops = source_line(DEBUG_LIB, r"CpuBreakpoint\(\);", after=r"^VOID DebugAssert\(")
        # The saved RIP is past the int3, as the firmware reports a #BP.
        status, out, err = run("--symbols", self.image.symbols, "-", stdin=self.image.dump(BASE + traps[0] + 1))
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith("exception 0x03 (#BP - Breakpoint)\n"), out)
        self.assertIn(f"RVA 0x{traps[0]:X} in .text", out)
        self.assertEqual(outermost(out), ("DebugAssert", DEBUG_LIB, str(stops)))

    def test_the_readmes_example_is_what_it_prints_for_the_assertions_breakpoint(self):
        # The README's dump is of an older build: its addresses vary, its frames and lines must not.
        with open(os.path.join(ROOT, "Tools", "Firmware", "README.md"), encoding="utf-8") as source:
            example = source.read().split("$ Tools/Firmware/jorv-symbolize report.txt\n", 1)[1].split("```")[0]
        trap = breakpoints(self.image.efi, self.image.pe.image_base, self.image.publics, "DebugAssert")[0]
        status, out, err = run("--symbols", self.image.symbols, "-", stdin=self.image.dump(BASE + trap + 1))
        self.assertEqual(status, 0, err)

        def shape(text):
            return re.sub(r"0x[0-9A-F]+", "0x...", text).splitlines()

        self.assertEqual(shape(out), shape(example))

    def test_a_pair_maps_rip_itself_unless_it_is_a_trap(self):
        trap = breakpoints(self.image.efi, self.image.pe.image_base, self.image.publics, "DebugAssert")[0]
        _, exact, _ = run("--symbols", self.image.symbols, f"0x{BASE + trap:X}", f"0x{BASE:X}")
        _, after, _ = run("--symbols", self.image.symbols, "--trap", f"0x{BASE + trap + 1:X}", f"0x{BASE:X}")
        self.assertIn(f"RVA 0x{trap:X} in .text", exact)
        self.assertEqual(outermost(exact), outermost(after))

    def test_a_fault_is_mapped_at_rip(self):
        start = self.image.publics["SerialPortWrite"]
        dump = self.image.dump(BASE + start, type=0x0D, name="#GP - General Protection")
        status, out, err = run("--symbols", self.image.symbols, "-", stdin=dump)
        self.assertEqual(status, 0, err)
        self.assertIn(f"RVA 0x{start:X} in .text", out)
        self.assertEqual(outermost(out)[0], "SerialPortWrite")

    def test_the_last_report_of_a_dump_counts(self):
        first = self.image.dump(BASE + self.image.publics["SerialPortWrite"], type=0x0D, name="#GP")
        second = self.image.dump(BASE + self.image.publics["DebugAssert"], type=0x0E, name="#PF")
        status, out, _ = run("--symbols", self.image.symbols, "-", stdin=first + second)
        self.assertEqual(status, 0)
        self.assertEqual(outermost(out)[0], "DebugAssert")

    def test_refusals(self):
        inside = BASE + self.image.publics["DebugAssert"]
        data = next(s for s in self.image.pe.sections if s.name == ".data")
        cases = (
            ("a dump of another image", ["-"], self.image.dump(inside, entry=BASE + 0x1234), 1, "another image"),
            ("RIP below the image", [f"0x{BASE - 0x10:X}", f"0x{BASE:X}"], None, 1, "is below the image base"),
            ("RIP past the image", [f"0x{BASE + self.image.pe.size_of_image:X}", f"0x{BASE:X}"], None, 1,
             "is not in the code"),
            ("RIP in data", [f"0x{BASE + data.rva:X}", f"0x{BASE:X}"], None, 1, "is not in the code"),
            ("a dump the firmware found no image for", ["-"],
             self.image.dump(inside).split("!!!! Find image")[0], 1, "outside every loaded image"),
            ("text without a report", ["-"], "Shell> load fs0:\\x.efi\r\n", 2, "no exception report"),
            ("a RIP that is not hexadecimal", ["0xZZ", f"0x{BASE:X}"], None, 2, "0xZZ: not an address"),
        )
        for name, arguments, stdin, expected, message in cases:
            with self.subTest(name):
                status, out, err = run("--symbols", self.image.symbols, *arguments, stdin=stdin)
                self.assertEqual((status, out), (expected, ""), err)
                self.assertIn(message, err)
                self.assertEqual(len(err.splitlines()), 1, err)

    def test_an_address_below_the_base_is_outside_the_image_in_words_with_the_image_size(self):
        status, out, err = run("--symbols", self.image.symbols, "0x1000", "0xDE76000")
        self.assertEqual((status, out), (1, ""), err)
        self.assertIn("below the image base 0xDE76000, outside the image", err)
        self.assertIn(f"(size of image 0x{self.image.pe.size_of_image:X})", err, "the shipped image's size")
        self.assertNotIn("0x-", err)

    def test_addresses_are_hexadecimal_with_0x_or_decimal_of_64_bits_at_most(self):
        rva = self.image.publics["DebugAssert"]
        accepted = (f"0x{BASE + rva:X}", f"0X{BASE + rva:x}", str(BASE + rva))
        for text in accepted:
            with self.subTest(text):
                status, out, err = run("--symbols", self.image.symbols, text, str(BASE))
                self.assertEqual(status, 0, err)
                self.assertIn(f"RVA 0x{rva:X} in .text", out)
        # The largest address is read (and lies outside the image); one more bit is refused.
        status, _, err = run("--symbols", self.image.symbols, str(2 ** 64 - 1), "0x0")
        self.assertEqual(status, 1, err)
        refused = ("+1908", "-1", "DE0_B908", "0xDE0_B908", "1_000", "DE0B908", "0x", " 0x10", "0x10 ",
                   "0x1" + "0" * 16, str(2 ** 64), "\u0661\u0662", "\uff10x12", "0x\uff11", "1e3", "0b101", "0o17")
        # (An empty one is a wrong command line to the parser every tool shares.)
        for text in refused:
            with self.subTest(text):
                status, out, err = run("--symbols", self.image.symbols, text, "0x0")
                self.assertEqual((status, out), (2, ""), err)
                self.assertEqual(err, f"{text}: " + err.split(": ", 1)[1], err)
                self.assertIn("not an address", err)
                self.assertEqual(len(err.splitlines()), 1, err)
        status, _, err = run("--symbols", self.image.symbols, "--gdb", "0x1_0")
        self.assertEqual(status, 2, err)

    def test_files_that_are_not_of_this_build_are_refused_in_one_line(self):
        with open(os.path.join(BUILD, "JorvNmiButtonDxe.map")) as listing:
            real = listing.read()
        entry = self.image.pe.image_base + self.image.publics["_ModuleEntryPoint"]
        shifted = real.replace(f"{entry:016x}", f"{entry + 1:016x}")
        self.assertNotEqual(shifted, real)
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        files = {"garbage.map": "\x00\x01 no symbols here\n", "shifted.map": shifted}
        for name, text in files.items():
            with open(os.path.join(work, name), "w") as out:
                out.write(text)
        # The symbol file with one byte of DebugAssert's code changed: same base and entry point.
        with open(self.image.symbols, "rb") as original:
            patched = bytearray(original.read())
        code = next(section for section in read_pe(self.image.symbols).sections if section.name == ".text")
        patched[code.raw_offset + self.image.publics["DebugAssert"] - code.rva] ^= 0xFF
        patched_path = os.path.join(work, "patched.debug")
        with open(patched_path, "wb") as out:
            out.write(patched)
        inside = [f"0x{BASE + self.image.publics['DebugAssert']:X}", f"0x{BASE:X}"]
        cases = (
            ("the image given as the symbol file", ["--symbols", self.image.efi], self.image.efi, "no DWARF"),
            ("a map with no symbols", ["--symbols", self.image.symbols, "--map", os.path.join(work, "garbage.map")],
             os.path.join(work, "garbage.map"), "not a linker map"),
            ("a map of another link", ["--symbols", self.image.symbols, "--map", os.path.join(work, "shifted.map")],
             os.path.join(work, "shifted.map"), "not the map of"),
            ("a missing map", ["--symbols", self.image.symbols, "--map", os.path.join(work, "none.map")],
             os.path.join(work, "none.map"), "no such file"),
            ("a device as the symbol file", ["--symbols", "/dev/zero"], "/dev/zero", "not a regular file"),
            ("a directory as the image", ["--symbols", self.image.symbols, "--image", work], work, "is a directory"),
            ("the symbol file of the other build", ["--symbols", os.path.join(BUILD, "JorvNmiButtonDxe-AssertContinue.debug"),
                                                    "--image", self.image.efi],
             os.path.join(BUILD, "JorvNmiButtonDxe-AssertContinue.debug"), "not the symbol file of"),
            ("a symbol file of other code", ["--symbols", patched_path, "--image", self.image.efi], patched_path,
             "other code or data at the same addresses"),
        )
        for name, options, given, message in cases:
            with self.subTest(name):
                status, out, err = run(*options, *inside)
                self.assertEqual((status, out), (2, ""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith(f"{given}: "), err)
                self.assertIn(message, err)

    def test_a_missing_symbol_file_is_named(self):
        status, _, err = run("--symbols", os.path.join(BUILD, "missing.debug"), "0x1000", "0x0")
        self.assertEqual(status, 2)
        self.assertIn("missing.debug: no such symbol file", err)

    @unittest.skipUnless(shutil.which("gdb"), "gdb is not installed")
    def test_gdb_reads_the_symbols_at_the_load_address_given(self):
        trap = breakpoints(self.image.efi, self.image.pe.image_base, self.image.publics, "DebugAssert")[0]
        status, command, err = run("--symbols", self.image.symbols, "--gdb", f"0x{BASE:X}")
        self.assertEqual(status, 0, err)
        out = subprocess.run(["gdb", "-nx", "-batch", "-ex", command.strip(), "-ex", f"info symbol 0x{BASE + trap:X}",
                              "-ex", "info address gST"], capture_output=True, text=True).stdout
        self.assertIn(f"DebugAssert + {trap - self.image.publics['DebugAssert']} in section .text", out)
        data = next(s for s in self.image.pe.sections if s.name == ".data")
        address = re.search(r'Symbol "gST" is static storage at address 0x([0-9a-f]+)', out)
        self.assertIsNotNone(address, out)
        self.assertTrue(0 <= int(address.group(1), 16) - (BASE + data.rva) < data.size)

