# SPDX-License-Identifier: MIT
"""The firmware file make-ffs writes: its header, its four sections in order, checksums and state."""
import os
import subprocess
import sys
import tempfile
import unittest

from builders import TOOLS, DRIVER_GUID, driver_ffs, make_ffs, pe_image, pi, read_bytes


class FirmwareFileLayout(unittest.TestCase):
    def setUp(self):
        self.image = pe_image(filler=b"\xc3")
        self.data = driver_ffs(self.image)

    def test_header(self):
        self.assertEqual(self.data[0:16], pi.guid_bytes(DRIVER_GUID))
        self.assertEqual(self.data[18], 0x07, "type DRIVER")
        self.assertEqual(self.data[19], 0x40, "the data checksum is kept, no other attribute")
        self.assertEqual(int.from_bytes(self.data[20:23], "little"), len(self.data))
        self.assertEqual(self.data[23], 0xF8, "constructed, header valid, data valid; stored inverted")
        header = bytearray(self.data[:24])
        header[17] = header[23] = 0
        self.assertEqual(sum(header) & 0xFF, 0, "header checksum")
        self.assertEqual((sum(self.data[24:]) + self.data[17]) & 0xFF, 0, "data checksum")

    def test_sections_in_order(self):
        driver = pi.FirmwareFile(self.data, "driver", 1)
        self.assertEqual([section.type for section in driver.sections], [0x13, 0x10, 0x15, 0x14])
        depex, pe32, name, version = driver.sections
        self.assertEqual(depex.body, bytes([0x06, 0x08]), "TRUE, END")
        self.assertEqual(pe32.body, self.image, "the image byte for byte")
        self.assertEqual(name.body, "JorvNmiButtonDxe\0".encode("utf-16-le"))
        self.assertEqual(version.body, b"\0\0" + "1.0\0".encode("utf-16-le"), "build number 0, then the text")
        offsets = [24 + self.data[24:].index(section.raw) for section in driver.sections]
        self.assertTrue(all(offset % 4 == 0 for offset in offsets), offsets)

    def test_dependency_on_protocols(self):
        first, second = "26BACCB1-6F42-11D4-BCE7-0080C73C8881", "1DA97072-BDDC-4B30-99F1-72A0B56FFF2A"
        self.assertEqual(make_ffs.depex_bytes([first, second]),
                         b"\x02" + pi.guid_bytes(first) + b"\x02" + pi.guid_bytes(second) + b"\x03\x08")
        self.assertEqual(make_ffs.depex_bytes(["FALSE"]), b"\x07\x08")


class MakeFfsCommand(unittest.TestCase):
    def run_tool(self, image, work):
        source = os.path.join(work, "Driver.efi")
        with open(source, "wb") as out:
            out.write(image)
        version = os.path.join(work, "Version.txt")
        with open(version, "w") as out:
            out.write("2.5\n")
        output = os.path.join(work, "Driver.ffs")
        done = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "make-ffs.py"), "--image", source,
                               "--guid", DRIVER_GUID, "--name", "JorvNmiButtonDxe", "--version-file", version,
                               "--depex", "TRUE", "--output", output], capture_output=True, text=True)
        return done, output

    def test_same_bytes_every_time_with_the_version_from_its_file(self):
        with tempfile.TemporaryDirectory() as work:
            done, output = self.run_tool(pe_image(), work)
            self.assertEqual(done.returncode, 0, done.stderr)
            first = read_bytes(output)
            self.run_tool(pe_image(), work)
            self.assertEqual(read_bytes(output), first)
            self.assertEqual(first, driver_ffs(pe_image(), version="2.5"))

    def test_an_application_image_is_refused(self):
        with tempfile.TemporaryDirectory() as work:
            done, output = self.run_tool(pe_image(subsystem=10), work)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
            self.assertIn("not an EFI boot-service driver", done.stderr)
            self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    unittest.main()
