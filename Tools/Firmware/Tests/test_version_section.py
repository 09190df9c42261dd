# SPDX-License-Identifier: MIT
"""The version section make-ffs writes from a build's identity file: its header, build number 0,
then the text in UCS-2 with its NUL, as the last bytes of the firmware file."""
import os
import subprocess
import sys
import tempfile
import unittest

from builders import TOOLS, DRIVER_GUID, pe_image, pi, read_bytes

# An identity file as the build writes it (one line), and the text the section must carry.
IDENTITIES = [
    ("1.0 default 1a2b3c4d\n", "1.0 default 1a2b3c4d"),
    ("1.0 AssertContinue 1a2b3c4d-dirty\n", "1.0 AssertContinue 1a2b3c4d-dirty"),
    ("2.13 my.board_2-AssertContinue nogit +overrides\n", "2.13 my.board_2-AssertContinue nogit +overrides"),
]


def ucs2_by_hand(text):
    """Each character as its low byte then 0, then the two NUL bytes: ASCII text in UCS-2."""
    return bytes(byte for character in text for byte in (ord(character), 0)) + b"\0\0"


class VersionSection(unittest.TestCase):
    def make_ffs(self, work, identity):
        image = os.path.join(work, "Driver.efi")
        with open(image, "wb") as out:
            out.write(pe_image())
        version = os.path.join(work, "Identity.txt")
        with open(version, "w") as out:
            out.write(identity)
        output = os.path.join(work, "Driver.ffs")
        done = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "make-ffs.py"), "--image", image,
                               "--guid", DRIVER_GUID, "--name", "JorvNmiButtonDxe", "--version-file", version,
                               "--depex", "TRUE", "--output", output], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return read_bytes(output)

    def test_the_identity_text_is_the_last_section(self):
        for identity, text in IDENTITIES:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as work:
                data = self.make_ffs(work, identity)
                body = b"\0\0" + ucs2_by_hand(text)   # build number 0
                size = 4 + len(body)
                expected = size.to_bytes(3, "little") + b"\x14" + body
                self.assertEqual(data[-size:], expected)
                self.assertEqual(int.from_bytes(data[20:23], "little"), len(data), "the file ends with it")
                self.assertEqual((len(data) - size) % 4, 0, "the section starts 4-byte aligned")
                sections = pi.FirmwareFile(data, "driver", 1).sections
                self.assertEqual([section.type for section in sections].count(0x14), 1)


if __name__ == "__main__":
    unittest.main()
