# SPDX-License-Identifier: MIT
"""The runner's --help: its text as written, and nothing run for it (the text names commands)."""
import os
import pathlib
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


if __name__ == "__main__":
    unittest.main()
