# SPDX-License-Identifier: MIT
"""The firmware file make-ffs writes: its header, its four sections in order, checksums and state."""
import os
import shutil
import struct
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



def with_bytes(image, offset, replacement):
    return image[:offset] + replacement + image[offset + len(replacement):]


class MakeFfsRefusals(unittest.TestCase):
    """Each case: exit status 1, one line naming the path given, nothing written, inputs unchanged."""

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.image = os.path.join(self.work, "Driver.efi")
        self.version = os.path.join(self.work, "Version.txt")
        with open(self.version, "w") as out:
            out.write("2.5\n")

    def run_tool(self, image_bytes, output):
        with open(self.image, "wb") as out:
            out.write(image_bytes)
        before = {name: read_bytes(os.path.join(self.work, name)) for name in os.listdir(self.work)}
        done = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "make-ffs.py"), "--image", self.image,
                               "--guid", DRIVER_GUID, "--name", "JorvNmiButtonDxe", "--version-file", self.version,
                               "--depex", "TRUE", "--output", output], capture_output=True, text=True)
        after = {name: read_bytes(os.path.join(self.work, name)) for name in os.listdir(self.work)}
        self.assertEqual(after, before, "a refusal writes nothing and changes no input")
        return done

    def assert_refused(self, done, given, reason):
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertTrue(done.stderr.startswith(f"{given}: "), done.stderr)
        self.assertIn(reason, done.stderr)

    def test_an_image_that_is_not_a_sound_x64_boot_service_driver(self):
        good = pe_image()
        cases = (
            ("empty", b"", "no MZ header"),
            ("no MZ", b"ZM" + good[2:], "no MZ header"),
            ("PE header pointer past the end", with_bytes(good, 0x3C, struct.pack("<I", 0x1FF0)), "no PE header"),
            ("no PE signature", with_bytes(good, 0x40, b"PX\0\0"), "no PE header"),
            ("PE32, not PE32+", with_bytes(good, 0x58, struct.pack("<H", 0x10B)), "not a PE32+ image"),
            ("a 32-bit machine", with_bytes(good, 0x44, struct.pack("<H", 0x14C)), "not an x64 image"),
            ("an application", pe_image(subsystem=10), "not an EFI boot-service driver"),
            ("cut inside the optional header", good[:0x80], "optional header"),
            ("cut inside the section table", good[:0xE0], "runs past the end of the file"),
            ("cut inside the section's data", good[:0x1FF], "runs past the end of the file"),
            ("a section table larger than the file", with_bytes(good, 0x46, struct.pack("<H", 40)),
             "runs past the end of the file"),
            ("SizeOfHeaders past the end", with_bytes(good, 0x58 + 60, struct.pack("<I", 0x201)), "SizeOfHeaders"),
            ("SizeOfHeaders inside the section table", with_bytes(good, 0x58 + 60, struct.pack("<I", 0xD0)),
             "SizeOfHeaders"),
            ("a section's data past the end", with_bytes(good, 0x58 + 112 + 20, struct.pack("<I", 0x180)),
             "runs past the end of the file"),
            ("more data directories than the header holds", with_bytes(good, 0x58 + 108, struct.pack("<I", 1)),
             "data directory"),
            ("the entry point outside the code", with_bytes(good, 0x58 + 16, struct.pack("<I", 0x1100)),
             "the entry point at RVA 0x1100 is not in a code section"),
            ("the entry point in a data section", with_bytes(good, 0x58 + 112 + 36, struct.pack("<I", 0xC0000040)),
             "the entry point at RVA 0x1000 is not in a code section"),
            ("a section past SizeOfImage", with_bytes(good, 0x58 + 56, struct.pack("<I", 0x1080)),
             "past SizeOfImage"),
            ("a section over the headers in memory", with_bytes(good, 0x58 + 112 + 12, struct.pack("<I", 0x80)),
             "overlaps the headers"),
            ("a section's data over the headers in the file", with_bytes(good, 0x58 + 112 + 20, struct.pack("<I", 0xF0)),
             "overlaps the headers"),
        )
        for name, image, reason in cases:
            with self.subTest(name):
                output = os.path.join(self.work, "Driver.ffs")
                self.assert_refused(self.run_tool(image, output), self.image, reason)

    def test_an_output_that_is_an_input_is_refused_before_anything_is_read(self):
        link = os.path.join(self.work, "link.efi")
        os.symlink(self.image, link)
        hard = os.path.join(self.work, "hard.efi")
        with open(self.image, "wb") as out:
            out.write(pe_image())
        os.link(self.image, hard)
        for output in (self.image, link, hard, self.version, os.path.join(self.work, ".", "Driver.efi")):
            with self.subTest(output):
                self.assert_refused(self.run_tool(pe_image(), output), output, "would replace the input")

    def test_an_output_that_cannot_be_written_as_a_file_is_refused(self):
        for output, reason in ((self.work, "is a directory"),
                               (os.path.join(self.work, "missing", "Driver.ffs"), "no such directory")):
            with self.subTest(output):
                self.assert_refused(self.run_tool(pe_image(), output), output, reason)


if __name__ == "__main__":
    unittest.main()
