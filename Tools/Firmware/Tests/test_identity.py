# SPDX-License-Identifier: MIT
"""image-version.py on what a platform team holds: a bare firmware file, the file of a GUID in a
firmware image (inside the compressed DXE volume), and a bare PE image; and its one-line answers to
what it cannot use."""
import os
import subprocess
import sys
import tempfile
import unittest

from builders import DRIVER_GUID, TOOLS, driver_ffs, dxe_volume, firmware_image, pe_image, pi

TOOL = os.path.join(TOOLS, "image-version.py")


def versioned_image(major, minor):
    """The builders' image with MajorImageVersion and MinorImageVersion set."""
    image = bytearray(pe_image())
    image[0x58 + 44:0x58 + 48] = bytes([major, 0, minor, 0])
    return bytes(image)


def identity(version, build, commit, compiler):
    return (f"guid: {DRIVER_GUID}\ntype: DRIVER\nname: JorvNmiButtonDxe\nversion: {version}\n"
            f"build: {build}\ncommit: {commit}\ncompiler: {compiler}\nimage version: 1.3\n")


class Identity(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)

    def file(self, name, data):
        path = os.path.join(self.work.name, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def run_tool(self, *args):
        done = subprocess.run([sys.executable, "-B", TOOL, *args], capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr

    def test_a_firmware_file_alone_and_inside_an_image_say_the_same(self):
        cases = [("1.1 default 1a2b3c4d clang-14.0.6", "default", "1a2b3c4d", "clang-14.0.6"),
                 ("1.2.0-dev.3+g1a2b3c4d myboard-AssertContinue 1a2b3c4d-dirty gcc-12-win32 +overrides",
                  "myboard-AssertContinue", "1a2b3c4d-dirty", "gcc-12-win32"),
                 # 1.0's files name no compiler, with or without overrides
                 ("1.0 default 1a2b3c4d", "default", "1a2b3c4d", "none"),
                 ("1.0 myboard 1a2b3c4d +overrides", "myboard", "1a2b3c4d", "none"),
                 ("1.0", "none", "none", "none")]   # a text of another form: no build or commit read into it
        for version, build, commit, compiler in cases:
            with self.subTest(version=version):
                ffs = driver_ffs(versioned_image(1, 3), version=version)
                image = firmware_image(dxe_volume([ffs]))
                for args in ((self.file("Driver.ffs", ffs),), (self.file("Image.fd", image), DRIVER_GUID.lower())):
                    status, out, err = self.run_tool(*args)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(out, identity(version, build, commit, compiler))

    def test_a_bare_image_gives_its_header_version_only(self):
        self.assertEqual(self.run_tool(self.file("Driver.efi", versioned_image(1, 7))), (0, "1.7\n", ""))

    def test_what_it_cannot_use_is_one_line_naming_it(self):
        ffs = driver_ffs(version="1.0 default 1a2b3c4d")
        broken = bytearray(ffs)
        broken[16] ^= 1                                     # the header checksum
        other = driver_ffs(guid="AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")
        image = self.file("Image.fd", firmware_image(dxe_volume([other])))
        cases = [   # what, the arguments, the status, the argument the line names, what it says
            ("a file cut short", (self.file("Short.ffs", ffs[:40]),), 1, 0, "does not fit"),
            ("bytes after the file", (self.file("Long.ffs", ffs + b"\xff" * 8),), 1, 0, "8 bytes after the firmware file"),
            ("a bad header checksum", (self.file("Bad.ffs", bytes(broken)),), 1, 0, "bad header checksum"),
            ("no file of the GUID in the image", (image, DRIVER_GUID), 1, 0, f"no files {DRIVER_GUID} in the image"),
            ("a GUID for a bare file", (self.file("Driver.ffs", ffs), DRIVER_GUID), 1, 0, "not a firmware image"),
            ("an image without a GUID", (image,), 2, 0, "name the file's GUID"),
            ("not a GUID", (image, "4ED981AD"), 2, 1, "not a GUID"),
            ("no such file", (os.path.join(self.work.name, "missing.ffs"),), 1, 0, "no such file"),
        ]
        for what, args, expected, named, message in cases:
            with self.subTest(what):
                status, out, err = self.run_tool(*args)
                self.assertEqual((status, out), (expected, ""))
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith(args[named] + ": "), err)
                self.assertIn(message, err)

if __name__ == "__main__":
    unittest.main()
