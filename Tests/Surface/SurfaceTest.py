# SPDX-License-Identifier: MIT
"""The public surface against its record: the tree as recorded, and what the check and the
recorder do with a record that differs from the tree (a change, an entry gone, an addition, a
record of another major version)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ["JORV_SOURCE_DIR"]
UEFI_BUILD = os.environ["JORV_UEFI_BUILD"]
HOST_BUILD = os.environ["JORV_HOST_BUILD"]
RECORD = os.path.join(SOURCE_DIR, "Driver", "Config", "PublicSurface.txt")


def surface(*arguments):
    return subprocess.run([sys.executable, "-B", "-m", "Tests.Surface.public_surface", "--build", UEFI_BUILD,
                           "--host", HOST_BUILD, *arguments], cwd=SOURCE_DIR, capture_output=True, text=True)


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


class TheTreeAsRecorded(unittest.TestCase):
    def test_the_tree_has_the_recorded_surface(self):
        done = surface()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for entry in ("layout C POST_MESSAGE_ENTRY\tsize 40,", "guid C JORV_NMI_BUTTON_PROTOCOL_GUID\t7CF2676E-",
                      "layout C++ struct JORV_NMI_BUTTON_PROTOCOL\tsize 16, GetInfo at 0, ReportPostMessage at 8",
                      "PlatformHookSerialPortInitialize\tRETURN_STATUS PlatformHookSerialPortInitialize(VOID);",
                      "setting JORV_DEBUG_PROPERTY_MASK\tdefault 0x1F;", "number POST_CODE_PORT\t0xCB0",
                      "number ASSERT_POST_CODE\t0xD2", 'assertion line\t"ASSERT [%a] %a(%d): %a\\n"',
                      "tool add-driver.py option --volume\toptional, VOLUME", "tool make-ffs.py exit 1\t",
                      "bundle member Firmware/JorvNmiButtonDxe-Release.ffs\tfile", "bundle member JorvNmiButtonDxe.spdx",
                      "tool jorv-boardsim option --board\toptional, FILE\n",
                      "tool jorv-boardsim board setting com2\ta line com2 SETTINGS\n",
                      "tool jorv-boardsim board setting no-sio\ta line no-sio\n",
                      "tool jorv-boardsim exit 5\tthe driver started and stopped at an assertion",
                      "tool run-dispatched.sh option --secure-boot\toptional, or --no-secure-boot\n",
                      "tool run-dispatched.sh environment JORV_QEMU_TIMEOUT\toptional\n",
                      "tool run-dispatched.sh environment JORV_BUILT\toptional, 1\n",
                      "tool run-dispatched.sh exit 1\tthe driver ran and a finding was not as expected (the "
                      "application's, or the trace's: a start that printed an assertion line), or the boot did not finish\n",
                      "tool run-dispatched.sh exit 4\tthe driver did not start"):
            self.assertIn(entry, read(RECORD), "the record holds what the promise names")


class ARecordThatDiffers(unittest.TestCase):
    """Each row edits a copy of the record; the check fails naming the entry, and the recorder
    refuses a change of the same major version unless forced, and takes an addition."""

    def edited(self, work, edit):
        path = os.path.join(work, "Surface.txt")
        with open(path, "w", encoding="utf-8") as out:
            out.write(edit(read(RECORD)))
        return path

    def test_each_difference(self):
        layout = next(line for line in read(RECORD).splitlines() if line.startswith("layout C POST_MESSAGE_ENTRY\t"))
        cases = [   # what, the edit, what the check says, whether --record takes it
            ("a member moved", lambda text: text.replace(layout, layout.replace("TextTail at 32", "TextTail at 36")),
             "changed: layout C POST_MESSAGE_ENTRY = size 40", False),
            ("an entry the tree no longer has", lambda text: text + "setting JORV_GONE\tdefault 0x0; takes 0\n",
             "gone: setting JORV_GONE", False),
            ("an addition not recorded yet", lambda text: text.replace(layout + "\n", ""),
             "not recorded: layout C POST_MESSAGE_ENTRY = size 40", True),
            ("a record of another major version", lambda text: text.replace("1.x", "0.x").replace(
                layout, layout.replace("size 40", "size 48")), "records 0.x", True),
        ]
        for what, edit, said, taken in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                path = self.edited(work, edit)
                before = read(path)
                done = surface("--record-file", path)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(said, done.stdout + done.stderr)
                done = surface("--record", "--record-file", path)
                if taken:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(read(path), read(RECORD), "recorded as the tree is")
                    continue
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn("would change", done.stderr)
                self.assertEqual(read(path), before, "a refused record is left as it was")
                done = surface("--record", "--force", "--record-file", path)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(surface("--record-file", path).returncode, 0)

    def test_a_line_that_is_no_entry_is_one_line_and_status_2(self):
        with tempfile.TemporaryDirectory() as work:
            path = self.edited(work, lambda text: text + "no tab here\n")
            done = surface("--record-file", path)
            self.assertEqual(done.returncode, 2)
            self.assertEqual(done.stderr, f"public_surface: {path}:{len(read(RECORD).splitlines()) + 1}: not an entry "
                                          "(what, a tab, as it is)\n")


if __name__ == "__main__":
    unittest.main()
