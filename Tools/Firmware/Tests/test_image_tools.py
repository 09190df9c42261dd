# SPDX-License-Identifier: MIT
"""The post-link tools of the image build: the header shortener, the budget check and the size
report, on images made here byte by byte, and on the shipped image itself."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from builders import SOURCE_ROOT, load_tool, read_bytes
from jorvfw.linkmap import demangled
from jorvfw.pe import PeImage

# The shipped image the uefi build made; its checks are skipped when none is given.
IMAGE = os.environ.get("JORV_IMAGE")

check_image_budget = load_tool("check-image-budget.py")
image_size_report = load_tool("image-size-report.py")
shrink_pe_headers = load_tool("shrink-pe-headers.py")

FILE_ALIGNMENT = 0x20
SECTION_ALIGNMENT = 0x1000
BASE_RELOCATION = 5


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class Section:
    def __init__(self, name, rva, data, virtual_size=None, characteristics=0x60000020):
        self.name, self.rva, self.data = name, rva, data
        self.virtual_size = len(data) if virtual_size is None else virtual_size
        self.characteristics = characteristics


def link_like(sections, directories=None, stub=b"\x0e\x1f" + b"This program cannot be run in DOS mode.$" + bytes(14),
              checksum=0, symbol_table=0, trailer=b""):
    """An image laid out as the linker lays it out: DOS header and stub program, 16 data
    directories, sections at file-aligned offsets."""
    dirs = [(0, 0)] * 16
    for index, value in (directories or {}).items():
        dirs[index] = value
    pe = 64 + len(stub)
    headers_end = pe + 4 + 20 + 112 + 8 * 16 + 40 * len(sections)
    size_of_headers = align(headers_end, 0x200)
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<HH", dos, 2, 0x78, 1)
    struct.pack_into("<I", dos, 0x3C, pe)
    coff = struct.pack("<HHIIIHH", 0x8664, len(sections), 0x12345678, symbol_table, 0, 112 + 8 * 16, 0x22)
    image_size = align(max(s.rva + s.virtual_size for s in sections), SECTION_ALIGNMENT)
    optional = bytearray(112)
    struct.pack_into("<HBBIIII", optional, 0, 0x20B, 14, 0, 0x1000, 0x200, 0, 0x1010)
    struct.pack_into("<IQII", optional, 20, 0x1000, 0x140000000, SECTION_ALIGNMENT, FILE_ALIGNMENT)
    struct.pack_into("<IIIH", optional, 56, image_size, size_of_headers, checksum, 11)
    struct.pack_into("<I", optional, 108, 16)
    for rva, size in dirs:
        optional += struct.pack("<II", rva, size)
    body = bytearray()
    table = bytearray()
    for section in sections:
        offset = size_of_headers + len(body)
        raw = align(len(section.data), FILE_ALIGNMENT)
        table += struct.pack("<8sIIIIIIHHI", section.name.encode(), section.virtual_size, section.rva, raw,
                             offset if raw else 0, 0, 0, 0, 0, section.characteristics)
        body += section.data + bytes(raw - len(section.data))
    headers = dos + stub + b"PE\0\0" + coff + optional + table
    return bytes(headers + bytes(size_of_headers - len(headers)) + body + trailer)


def with_bytes(image, offset, replacement):
    return image[:offset] + replacement + image[offset + len(replacement):]


def parse(image):
    """Headers and sections as a loader reads them."""
    pe = PeImage(image)
    optional = pe.optional_offset
    sections = [dict(name=section.name, virtual_size=section.size, rva=section.rva, raw_size=section.raw_size,
                     raw_offset=section.raw_offset, characteristics=section.header.characteristics,
                     data=section.data) for section in pe.sections]
    return dict(pe=pe.pe_offset, optional_size=pe.optional_size, directories=pe.directories, sections=sections,
                fixed=image[optional:optional + 56], size_of_headers=pe.size_of_headers,
                tail=image[optional + 64:optional + 108], coff=image[pe.coff_offset:pe.optional_offset])


def lld_like_driver():
    code = bytes(range(256)) * 3 + b"\xcc" * 5
    data = b"SIG1\0\0\0\0" + bytes(16)
    reloc = struct.pack("<IIHH", 0x3000, 12, 0xA018, 0)
    return link_like([Section(".text", 0x1000, code), Section(".data", 0x3000, data, 0x70, 0xC0000040),
                      Section(".reloc", 0x4000, reloc, characteristics=0x42000040)],
                     {BASE_RELOCATION: (0x4000, len(reloc))})


class ShrinkPeHeadersTest(unittest.TestCase):
    def test_keeps_every_section_where_the_loader_maps_it_and_drops_only_header_bytes(self):
        original = lld_like_driver()
        shrunk = shrink_pe_headers.shrink(original)
        before, after = parse(original), parse(shrunk)

        self.assertEqual(after["pe"], 64, "the PE header follows the DOS header directly")
        self.assertEqual(after["directories"], before["directories"][:BASE_RELOCATION + 1])
        self.assertEqual(after["optional_size"], 112 + 8 * (BASE_RELOCATION + 1))
        headers_end = 64 + 4 + 20 + after["optional_size"] + 40 * 3
        self.assertEqual(after["size_of_headers"], align(headers_end, FILE_ALIGNMENT))
        self.assertEqual(after["fixed"], before["fixed"])
        self.assertEqual(after["tail"], before["tail"], "subsystem, stack and heap sizes unchanged")
        self.assertEqual(after["coff"][:16], before["coff"][:16])
        for old, new in zip(before["sections"], after["sections"]):
            for field in ("name", "virtual_size", "rva", "raw_size", "characteristics", "data"):
                self.assertEqual(new[field], old[field], f"{old['name']}: {field}")
            self.assertEqual(new["raw_offset"] % FILE_ALIGNMENT, 0)
        self.assertEqual(after["sections"][0]["raw_offset"], after["size_of_headers"])
        self.assertEqual(len(original) - len(shrunk), before["size_of_headers"] - after["size_of_headers"])

    def test_a_shortened_image_stays_as_it_is(self):
        shrunk = shrink_pe_headers.shrink(lld_like_driver())
        self.assertEqual(shrink_pe_headers.shrink(shrunk), shrunk)

    def test_refuses_what_it_would_break(self):
        code = [Section(".text", 0x1000, b"\xc3" * 40)]
        cases = {
            "a debug directory holds a file offset": link_like(code, {6: (0x1000, 28)}),
            "a certificate table is a file offset": link_like(code, {4: (0x400, 8)}),
            "a checksum would go stale": link_like(code, checksum=0x1234),
            "a COFF symbol table is a file offset": link_like(code, symbol_table=0x400),
            "bytes after the last section": link_like(code, trailer=b"extra"),
            "not PE32+": with_bytes(link_like(code), 120 + 24, struct.pack("<H", 0x10B)),
            "bytes in the header padding": with_bytes(link_like(code), 0x1F0, b"\x90"),
            "no DOS header": b"ZM" + link_like(code)[2:],
            # Its padding alone would reach past 32-bit offsets (2 GiB written for nothing).
            "a file alignment past 64 KiB": with_bytes(link_like(code), 120 + 24 + 36, struct.pack("<I", 0x80000000)),
        }
        for reason, image in cases.items():
            with self.subTest(reason):
                with self.assertRaises(shrink_pe_headers.ImageError):
                    shrink_pe_headers.shrink(image)


class ShrinkPeHeadersCommandTest(unittest.TestCase):
    """The command on files: in place, to an output, and one line for a file it cannot use."""

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)

    def path(self, name, data=None):
        path = os.path.join(self.work, name)
        if data is not None:
            with open(path, "wb") as file:
                file.write(data)
        return path

    def run_tool(self, *arguments):
        before = {name: read_bytes(self.path(name)) for name in os.listdir(self.work) if os.path.isfile(self.path(name))}
        done = subprocess.run([sys.executable, "-B", shrink_pe_headers.__file__, *arguments],
                              capture_output=True, text=True)
        after = {name: read_bytes(self.path(name)) for name in os.listdir(self.work) if os.path.isfile(self.path(name))}
        return done, before, after

    def test_in_place_and_to_an_output(self):
        original = lld_like_driver()
        done, _, after = self.run_tool(self.path("in.efi", original))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(after, {"in.efi": shrink_pe_headers.shrink(original)})
        done, _, after = self.run_tool(self.path("a.efi", original), self.path("b.efi"))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual((after["a.efi"], after["b.efi"]), (original, shrink_pe_headers.shrink(original)))

    def test_refusals_name_the_file_and_write_nothing(self):
        image = lld_like_driver()
        self.path("good.efi", image)
        os.symlink(self.path("good.efi"), self.path("link.efi"))
        os.mkdir(self.path("directory"))
        os.mkfifo(self.path("pipe"))
        cases = (
            ("a missing input", [self.path("missing.efi"), self.path("out.efi")], self.path("missing.efi"),
             "no such file"),
            ("a truncated input", [self.path("cut.efi", image[:-1]), self.path("out.efi")], self.path("cut.efi"),
             "runs past the end of the file"),
            ("a malformed input", [self.path("bad.efi", with_bytes(image, 0x3C, b"\xff\xff\xff\x7f"))],
             self.path("bad.efi"), "no PE header"),
            ("a directory as input", [self.path("directory"), self.path("out.efi")], self.path("directory"),
             "is a directory"),
            ("a directory as output", [self.path("good.efi"), self.path("directory")], self.path("directory"),
             "is a directory"),
            ("a pipe as input, which is never opened", [self.path("pipe"), self.path("out.efi")], self.path("pipe"),
             "not a regular file"),
            ("the input again as output", [self.path("good.efi"), self.path("link.efi")], self.path("link.efi"),
             "would replace the input"),
            ("a pipe as output, which is never replaced", [self.path("good.efi"), self.path("pipe")],
             self.path("pipe"), "exists and is not a regular file"),
        )
        for name, arguments, given, reason in cases:
            with self.subTest(name):
                done, before, after = self.run_tool(*arguments)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(f"{given}: "), done.stderr)
                self.assertIn(reason, done.stderr)
                self.assertEqual(after, before)
                self.assertEqual(sorted(os.listdir(self.work)), sorted(set(before) | {"directory", "link.efi", "pipe"}))


class DemangleTest(unittest.TestCase):
    def test_only_mangled_names_change_and_an_unreadable_one_stays_as_it_is(self):
        cases = {
            "?SerialPortWrite@@YA_KPEAE_K@Z": "SerialPortWrite(unsigned char *, unsigned __int64)",
            "?gST@@3PEAUEFI_SYSTEM_TABLE@@EA": "gST",
            "_ModuleEntryPoint": "_ModuleEntryPoint",
            "?not@a@mangled": "?not@a@mangled",
            "??_C@_02MDDDDAID@0x?$AA@": '"0x"',
        }
        self.assertEqual(demangled(list(cases)), cases)


class CheckImageBudgetTest(unittest.TestCase):
    def run_check(self, size, budget):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "Driver.efi")
            with open(path, "wb") as file:
                file.write(bytes(size))
            return subprocess.run([sys.executable, "-B", check_image_budget.__file__, path, str(budget)],
                                  capture_output=True, text=True)

    def test_an_image_within_its_budget_passes_and_its_size_is_printed(self):
        for size, budget in ((100, 100), (99, 100)):
            with self.subTest(size=size):
                result = self.run_check(size, budget)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, f"Driver.efi: {size} bytes (budget 100, {100 - size} to spare)\n")

    def test_an_image_past_its_budget_fails_with_one_line(self):
        result = self.run_check(101, 100)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "Driver.efi: 101 bytes, over its budget of 100 bytes by 1\n")
        self.assertEqual(result.stdout, "")


@unittest.skipUnless(IMAGE, "JORV_IMAGE names no image")
class ShippedImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(IMAGE, "rb") as file:
            cls.image = file.read()
        with open(os.path.splitext(IMAGE)[0] + ".map", encoding="utf-8") as file:
            cls.map_text = file.read()

    def test_llvm_readobj_reads_it_without_a_complaint(self):
        result = subprocess.run(["llvm-readobj", "--file-headers", "--sections", "--coff-basereloc", IMAGE],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertIn("Magic: 0x20B", result.stdout)
        self.assertIn("Type: DIR64", result.stdout)

    def test_sections_stay_page_aligned_with_code_and_data_apart(self):
        parsed = parse(self.image)
        section_alignment, = struct.unpack_from("<I", self.image, parsed["pe"] + 24 + 32)
        self.assertEqual(section_alignment, 0x1000)
        executable, writable = 0x20000000, 0x80000000
        for section in parsed["sections"]:
            with self.subTest(section["name"]):
                self.assertEqual(section["rva"] % 0x1000, 0)
                self.assertNotEqual(section["characteristics"] & (executable | writable), executable | writable)

    def test_the_linker_map_names_the_shipped_code(self):
        # The map is of the link; the shipped file must still hold the entry point where it says.
        parsed = parse(self.image)
        entry, = struct.unpack_from("<I", self.image, parsed["pe"] + 24 + 16)
        line = next(line for line in self.map_text.splitlines() if "_ModuleEntryPoint" in line)
        self.assertEqual(int(line.split()[2], 16) - 0x140000000, entry)

    def test_the_documented_size_table_matches_the_image(self):
        with open(os.path.join(SOURCE_ROOT, "docs", "Image.md"), encoding="utf-8") as file:
            page = file.read()
        start = page.index("| Part of the image |")
        documented = page[start:].split("\n\n")[0]
        self.assertEqual(documented, image_size_report.markdown(self.image, self.map_text),
                         "update the table in docs/Image.md: Tools/Firmware/image-size-report.py IMAGE MAP --markdown")

    def test_the_size_report_names_symbols_as_the_sources_write_them(self):
        report = image_size_report.report(self.image, self.map_text)
        symbols = [line.split(None, 2)[2] for line in report.split("\n\n")[1].splitlines()[1:]]
        self.assertIn("NmiButtonDxe::ReportPostMessage(struct JORV_NMI_BUTTON_PROTOCOL *, unsigned int)",
                      symbols)
        self.assertEqual([name for name in symbols if name.startswith("?")], [], "names left mangled")

    def test_the_parts_add_up_to_the_file(self):
        parts = dict(image_size_report.parts(self.image, self.map_text))
        self.assertEqual(sum(parts.values()), len(self.image))
        self.assertEqual(parts["headers"], parse(self.image)["size_of_headers"])
        self.assertGreaterEqual(parts["alignment padding"], 0)
        file_alignment, = struct.unpack_from("<I", self.image, parse(self.image)["pe"] + 24 + 36)
        self.assertLess(parts["alignment padding"], file_alignment * len(parse(self.image)["sections"]))
        self.assertGreater(parts["relocations"], 0)

if __name__ == "__main__":
    unittest.main()
