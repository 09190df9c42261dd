# SPDX-License-Identifier: MIT
"""Every tool's command line as users type it, through the one shared parser: --help and --version
answer on stdout with status 0, a wrong or empty argument is one line on stderr with status 2,
and nothing is read or written then. The standard streams as a shell can give them (closed,
endless, full) and files at and past the size limits get one line too, never a fault."""
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

from builders import SOURCE_ROOT, TOOLS, UEFI_BUILD
from jorvfw.pe import MAX_IMAGE_FILE
from jorvfw.pi import GUID_EXPECTED

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_FILE = "FC510EE7-FFDC-11D4-BD41-0080C73C8881"   # a file of Debian's OVMF, as the tools print GUIDs
# What a tool answers a file it cannot use with: its refusal status, and the prefix of its lines.
REFUSED = {tool: (2 if tool in ("check-image-budget.py", "jorv-symbolize") else 1,
                  {"add-driver.py": "add-driver: ", "make-dist.py": "make-dist: "}.get(tool, ""))
           for tool in ("add-driver.py", "make-ffs.py", "shrink-pe-headers.py", "image-version.py",
                        "image-size-report.py", "check-image-budget.py", "jorv-symbolize", "make-dist.py")}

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
    with open(os.path.join(SOURCE_ROOT, "Driver", "Config", "Version.txt"), encoding="utf-8") as source:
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


def shell(tool, arguments, redirections, work, limit=None):
    """The tool run by a shell that gives it the standard streams redirections names ("<&-",
    ">/dev/full", ...), under an address-space limit if one is given: (status, stdout, stderr)."""
    command = " ".join(shlex.quote(word) for word in [sys.executable, "-B", os.path.join(TOOLS, tool), *arguments])
    if limit:
        command = f"prlimit --as={limit} {command}"
    # Buffered as a user's shell leaves Python: a full disk is then met at the last flush.
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONUNBUFFERED"}
    done = subprocess.run(["bash", "-c", f"{command} {redirections} 2>{shlex.quote(work)}/err"], cwd=work,
                          capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL, env=environment)
    with open(os.path.join(work, "err"), encoding="utf-8", errors="replace") as err:
        return done.returncode, done.stdout, err.read()


class StandardStreams(unittest.TestCase):
    def test_help_and_version_that_do_not_reach_stdout_fail(self):
        for tool, (status, prefix) in REFUSED.items():
            for arguments, redirection, reason in ((["--help"], ">/dev/full", "no space left on device"),
                                                   (["--version"], ">&-", "closed")):
                with self.subTest(tool, arguments=arguments), tempfile.TemporaryDirectory() as work:
                    self.assertEqual(shell(tool, arguments, redirection, work),
                                     (status, "", f"{prefix}<stdout>: cannot write: {reason}\n"))

    def test_a_closed_or_endless_stdin_and_a_full_stdout(self):
        if not UEFI_BUILD:
            self.skipTest("JORV_UEFI_BUILD_DIR names no uefi build")
        efi, ffs = (os.path.join(UEFI_BUILD, "JorvNmiButtonDxe" + suffix) for suffix in (".efi", ".ffs"))
        symbols = ["--symbols", os.path.join(UEFI_BUILD, "JorvNmiButtonDxe.debug")]
        closed = "<stdin>: standard input is closed"
        full = "<stdout>: cannot write: no space left on device"
        make_ffs = ["--image", efi, "--guid", "4ED981AD-E89B-4EE4-ABCE-7D388F107E2A", "--name", "N", "--depex", "TRUE",
                    "--output", "o.ffs", "--version-file"]
        # tool, arguments, redirections, address-space limit, the line said
        cases = (
            ("image-version.py", ["-"], "<&-", None, closed),
            ("check-image-budget.py", ["-", "-"], "<&-", None, closed),
            ("image-size-report.py", ["-", efi], "<&-", None, closed),
            ("make-ffs.py", make_ffs + ["-"], "<&-", None, closed),
            ("add-driver.py", ["-", ffs, "o.fd"], "<&-", None, closed),
            ("jorv-symbolize", symbols + ["-"], "<&-", None, closed),
            ("make-ffs.py", make_ffs + ["-"], "</dev/zero", None,
             "<stdin>: 4097 bytes or more, more than the 4096 a version file holds"),
            ("jorv-symbolize", symbols + ["-"], "</dev/zero", None,
             f"<stdin>: {(256 << 20) + 1} bytes or more, more than the {256 << 20} this tool takes"),
            # Read to its bound of 2 GiB, an endless stdin meets the memory limit first.
            ("image-version.py", ["-"], "</dev/zero", 1 << 30, "<stdin>: too large to hold in memory"),
            ("image-version.py", [efi], ">/dev/full", None, full),
            ("check-image-budget.py", [efi, "-"], ">/dev/full", None, full),
            ("image-size-report.py", [efi, os.path.join(UEFI_BUILD, "JorvNmiButtonDxe.map")], ">/dev/full", None,
             full),
            ("jorv-symbolize", symbols + ["--gdb", "0xDE0A000"], ">/dev/full", None, full),
        )
        for tool, arguments, redirections, limit, line in cases:
            with self.subTest(tool, redirections=redirections), tempfile.TemporaryDirectory() as work:
                status, prefix = REFUSED[tool]
                self.assertEqual(shell(tool, arguments, redirections, work, limit), (status, "", f"{prefix}{line}\n"))
                self.assertEqual(os.listdir(work), ["err"], "nothing written")


class ImageSize(unittest.TestCase):
    def test_files_at_and_past_the_limits_are_refused_unread(self):
        tools = {"image-version.py": [], "shrink-pe-headers.py": [], "check-image-budget.py": ["-"],
                 "jorv-symbolize": ["0x1000", "0x0"]}
        # 2 GiB is one byte past the most a PE image file can hold.
        self.assertEqual(MAX_IMAGE_FILE, (1 << 31) - 1)
        for tool, after, size in ((tool, after, size) for tool, after in tools.items() for size in (1 << 31, 3 << 30)):
            with self.subTest(tool, size=size), tempfile.TemporaryDirectory() as work:
                path = os.path.join(work, "huge.efi")
                with open(path, "wb") as out:
                    out.truncate(size)   # sparse: nothing to read in time, were it read
                arguments = ["--symbols", path] + after if tool == "jorv-symbolize" else [path] + after
                status, prefix = REFUSED[tool]
                self.assertEqual(shell(tool, arguments, "", work),
                                 (status, "", f"{path}: {size} bytes, more than the {MAX_IMAGE_FILE} this tool takes\n"))
                self.assertEqual(os.path.getsize(path), size, "the input stays as it was")

    def test_a_small_file_under_a_memory_limit(self):
        # The read reserves what the file holds: three bytes, not the 2 GiB bound.
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "tiny.efi"), "wb") as out:
                out.write(b"MZ!")
            status, out, err = shell("image-version.py", ["tiny.efi"], "", work, limit=400 << 20)
        self.assertEqual((status, out), (1, ""), err)
        self.assertTrue(err.startswith("tiny.efi: ") and "memory" not in err, err)


class NumbersAndGuids(unittest.TestCase):
    def test_numbers_past_their_bounds_are_usage_errors(self):
        digits = "9" * 5000
        cases = (("check-image-budget.py", ["image.efi", digits], digits,
                  f"not a budget in bytes (decimal digits, {MAX_IMAGE_FILE} at most)"),
                 ("check-image-budget.py", ["image.efi", str(MAX_IMAGE_FILE + 1)], str(MAX_IMAGE_FILE + 1),
                  f"not a budget in bytes (decimal digits, {MAX_IMAGE_FILE} at most)"),
                 ("jorv-symbolize", [digits, "0"], digits, "not an address: more than 64 bits"),
                 ("jorv-symbolize", ["0x" + "f" * 5000, "0"], "0x" + "f" * 5000, "not an address: more than 64 bits"),
                 ("jorv-symbolize", ["--gdb", "1" + "0" * 20], "1" + "0" * 20, "not an address: more than 64 bits"))
        for tool, arguments, given, message in cases:
            with self.subTest(tool, given=given[:24]), tempfile.TemporaryDirectory() as work:
                self.assertEqual(shell(tool, arguments, "", work), (2, "", f"{given}: {message}\n"))

    @unittest.skipUnless(os.path.exists(OVMF_CODE), "Debian's ovmf package is not installed")
    def test_guids_in_the_forms_people_paste_or_one_line_naming_the_form(self):
        for form in ("{" + OVMF_FILE + "}", "urn:uuid:" + OVMF_FILE.lower(), OVMF_FILE.replace("-", ""),
                     "URN:UUID:" + OVMF_FILE, OVMF_FILE.lower()):
            with self.subTest(form), tempfile.TemporaryDirectory() as work:
                status, out, err = shell("image-version.py", [OVMF_CODE, form], "", work)
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith(f"guid: {OVMF_FILE}\n"), out)
        for form in ("{" + OVMF_FILE, OVMF_FILE[:-1], OVMF_FILE.replace("-", "", 1), "urn:" + OVMF_FILE):
            with self.subTest(form), tempfile.TemporaryDirectory() as work:
                self.assertEqual(shell("image-version.py", [OVMF_CODE, form], "", work), (2, "", f"{form}: {GUID_EXPECTED}\n"))


if __name__ == "__main__":
    unittest.main()
