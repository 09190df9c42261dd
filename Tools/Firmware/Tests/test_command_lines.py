# SPDX-License-Identifier: MIT
"""Every tool's command line as users type it, through the one shared parser: --help and --version
answer on stdout with status 0, a wrong or empty argument is one line on stderr with status 2,
and nothing is read or written then."""
import os
import subprocess
import sys
import tempfile
import unittest

from builders import SOURCE_ROOT, TOOLS
from jorvfw.pe import MAX_IMAGE_FILE

# Each tool, and a command line that is wrong only by an empty value.
TOOLS_AND_EMPTY_VALUES = {
    "add-driver.py": ["in.fd", "driver.ffs", "out.fd", "--volume", ""],
    "make-ffs.py": ["--image", "", "--guid", "G", "--name", "N", "--version-file", "V", "--depex", "TRUE",
                    "--output", "o"],
    "shrink-pe-headers.py": [""],
    "image-version.py": [""],
    "image-size-report.py": ["image.efi", ""],
    "check-image-budget.py": ["image.efi", ""],
    "jorv-symbolize": ["--symbols", "", "--image", "i", "--map", "m", "--", "0x1", "0x0"],
    "make-dist.py": ["--build", "", "--source", ".", "--output", "dist"],
    "image-sizes.py": ["build/uefi", "build/uefi-gcc", "--firmware", ""],
}


def version():
    with open(os.path.join(SOURCE_ROOT, "Config", "Version.txt"), encoding="utf-8") as source:
        return source.readline().strip()


class CommandLines(unittest.TestCase):
    def run_tool(self, tool, *arguments):
        with tempfile.TemporaryDirectory() as work:
            done = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, tool), *arguments], cwd=work,
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL)
            self.assertEqual(os.listdir(work), [], "nothing written")
        return done

    def test_help_and_version_in_every_tool(self):
        for tool in TOOLS_AND_EMPTY_VALUES:
            with self.subTest(tool):
                done = self.run_tool(tool, "--help")
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith("usage: "), done.stdout)
                done = self.run_tool(tool, "--version")
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertRegex(done.stdout, rf"^\S+ {version()}\n$")

    def test_an_empty_value_or_a_wrong_command_line_is_one_line_and_status_2(self):
        for tool, empty in TOOLS_AND_EMPTY_VALUES.items():
            for arguments in (empty, ["--no-such-option"], []):
                with self.subTest(tool, arguments=arguments):
                    done = self.run_tool(tool, *arguments)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertEqual(done.stdout, "")
                    if arguments is empty:
                        self.assertIn("an empty value", done.stderr)


class ImageSize(unittest.TestCase):
    def test_a_file_larger_than_a_pe_image_can_be_is_refused_unread(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "huge.efi")
            with open(path, "wb") as out:
                out.truncate(MAX_IMAGE_FILE + 1)   # sparse: nothing to read in time, were it read
            done = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "image-version.py"), path],
                                  capture_output=True, text=True, timeout=20)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, f"{path}: {MAX_IMAGE_FILE + 1} bytes, more than the {MAX_IMAGE_FILE} this tool "
                                      f"takes\n")


if __name__ == "__main__":
    unittest.main()
