# SPDX-License-Identifier: MIT
"""The runner's --help: its text as written, nothing run for it (the text names commands), and its
exit statuses the ones its reader of the evidence returns."""
import os
import pathlib
import re
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")


class Help(unittest.TestCase):
    def test_help_prints_the_text_and_runs_no_command(self):
        with tempfile.TemporaryDirectory() as work:
            ran = os.path.join(work, "ran")
            for command in ("make", "cmake", "qemu-system-x86_64"):
                fake = os.path.join(work, command)
                with open(fake, "w") as out:
                    out.write(f"#!/bin/sh\necho {command} >>'{ran}'\n")
                os.chmod(fake, stat.S_IRWXU)
            done = subprocess.run(["bash", "Tools/Qemu/run-dispatched.sh", "--help"], cwd=ROOT, capture_output=True,
                                  text=True, env=dict(os.environ, PATH=work + os.pathsep + os.environ["PATH"]))
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr, "")
            self.assertFalse(os.path.exists(ran), "--help ran " + (pathlib.Path(ran).read_text() if os.path.exists(ran) else ""))
        self.assertTrue(done.stdout.startswith("usage: Tools/Qemu/run-dispatched.sh [--build DIR]"), done.stdout)
        self.assertIn("`make image BUILD=DIR ...` (or `cmake --preset uefi -B DIR ...`)", done.stdout)

    def test_each_status_the_reader_returns_is_listed_in_its_words(self):
        from Tools.Qemu import show_dispatched as reader
        done = subprocess.run(["bash", "Tools/Qemu/run-dispatched.sh", "--help"], cwd=ROOT, capture_output=True,
                              text=True, check=True)
        listed = {int(status): text for status, text in re.findall(r"^  (\d)  (.*)$", done.stdout, re.MULTILINE)}
        # The reader's outcome, and the words its line and the list both use for it.
        words = {reader.FINISHED: "the driver started and every finding was as expected",
                 reader.NOT_AS_EXPECTED: "the driver ran and a finding was not as expected",
                 reader.NO_DXE: "the firmware never reached DXE",
                 reader.NOT_STARTED: "the driver did not start",
                 reader.STOPPED_AT_ASSERTION: "the driver started and stopped at an assertion"}
        self.assertEqual(sorted(listed), [0, 1, 2, 3, 4, 5])
        for status, text in words.items():
            with self.subTest(status=status):
                self.assertTrue(listed[status].startswith(text), listed[status])


if __name__ == "__main__":
    unittest.main()
