# SPDX-License-Identifier: MIT
"""What `make image` leaves for each build beside the image: the version stamp, a symbol file that
holds the shipped code and data at the same RVAs, and a linker map of that very link. And the two
builds differ where they should: only the default one stops at an int3 in DebugAssert."""
import os
import subprocess
import unittest

from builders import SOURCE_ROOT as ROOT, UEFI_BUILD as BUILD
from disassembly import breakpoints
from jorvfw.linkmap import read_map
from jorvfw.pe import read_pe

IMAGES = ("JorvNmiButtonDxe", "JorvNmiButtonDxe-AssertContinue")


def excluded(image):
    """RVA ranges a debug link may fill differently: the debug directory and what it points to."""
    rva, size = image.debug_directory()
    ranges = [(rva, rva + size)] if size else []
    for entry in range(size // 28):
        at = image.section_at(rva)
        offset = rva - at.rva + 28 * entry
        data_size, data_rva = (int.from_bytes(at.contents[offset + 16 + 4 * i:offset + 20 + 4 * i], "little")
                               for i in range(2))
        if data_size and data_rva:
            ranges.append((data_rva, data_rva + data_size))
    return ranges


@unittest.skipUnless(BUILD, "JORV_UEFI_BUILD_DIR names no uefi build")
class DebugFiles(unittest.TestCase):
    def test_each_image_is_stamped_with_the_version(self):
        with open(os.path.join(ROOT, "Driver", "Config", "Version.txt")) as text:
            major, minor = (int(part) for part in text.read().strip().split("."))
        for name in IMAGES:
            with self.subTest(name):
                self.assertEqual(read_pe(os.path.join(BUILD, f"{name}.efi")).version, (major, minor))

    def test_the_symbol_file_holds_the_shipped_code_and_data_at_the_same_rvas(self):
        for name in IMAGES:
            with self.subTest(name):
                shipped = read_pe(os.path.join(BUILD, f"{name}.efi"))
                symbols = read_pe(os.path.join(BUILD, f"{name}.debug"))
                self.assertEqual(symbols.entry_point, shipped.entry_point)
                self.assertEqual(symbols.image_base, shipped.image_base)
                skip = excluded(shipped) + excluded(symbols)
                debug = {s.name: s for s in symbols.sections}
                for section in shipped.sections:
                    other = debug.get(section.name)
                    self.assertIsNotNone(other, f"{section.name} is missing from the symbol file")
                    self.assertEqual(other.rva, section.rva, section.name)
                    differing = [section.rva + i for i in range(section.size)
                                 if (i >= other.size or section.contents[i] != other.contents[i])
                                 and not any(low <= section.rva + i < high for low, high in skip)]
                    self.assertEqual(differing[:4], [], f"{section.name}: bytes differ at these RVAs")
                self.assertFalse([s.name for s in shipped.sections if s.name.startswith(".debug")],
                                 "the shipped image carries debug sections")
                self.assertTrue({".debug_info", ".debug_line"} <= set(debug), "the symbol file has no DWARF")

    def test_the_map_is_of_the_shipped_link(self):
        for name in IMAGES:
            with self.subTest(name):
                shipped = read_pe(os.path.join(BUILD, f"{name}.efi"))
                publics = read_map(os.path.join(BUILD, f"{name}.map")).publics(shipped.image_base)
                self.assertIn("DebugAssert", publics)
                self.assertEqual(publics["_ModuleEntryPoint"], shipped.entry_point)
                listing = subprocess.run(["llvm-nm", "--defined-only", os.path.join(BUILD, f"{name}.debug")],
                                         check=True, capture_output=True, text=True).stdout
                table = {fields[2]: int(fields[0], 16) - shipped.image_base
                         for fields in (line.split() for line in listing.splitlines()) if len(fields) == 3}
                wrong = {symbol: (rva, table.get(symbol)) for symbol, rva in publics.items() if table.get(symbol) != rva}
                self.assertEqual(wrong, {}, "map and symbol file disagree (map RVA, symbol-file RVA)")

    def test_only_the_default_build_stops_in_DebugAssert(self):
        found = {}
        for name in IMAGES:
            shipped = read_pe(os.path.join(BUILD, f"{name}.efi"))
            publics = read_map(os.path.join(BUILD, f"{name}.map")).publics(shipped.image_base)
            found[name] = (sorted(publics), len(breakpoints(os.path.join(BUILD, f"{name}.efi"), shipped.image_base,
                                                           publics, "DebugAssert")))
        default, variant = (found[name] for name in IMAGES)
        self.assertEqual(default[0], variant[0], "both builds link the same functions")
        self.assertEqual((default[1], variant[1]), (1, 0), "int3 instructions in DebugAssert")

