# SPDX-License-Identifier: MIT
"""The firmware-volume reader's own checks, each on the smallest input that shows it: the volume
header's checksum, a file's fixed checksum, the alignment its attributes ask for, and what one image
may decompress to across all its sections."""
import struct
import unittest

from builders import DXE_VOLUME, dxe_volume, lzma_section, pi

NAME = pi.guid_bytes("0F0E0D0C-0B0A-0908-0706-050403020100")


def plain_file(data_sum, attributes=0):
    """A file of no sections' worth of data, its header checksum right, its data checksum as given."""
    body = b"data"
    header = bytearray(pi.FILE_HEADER.pack(NAME, 0, data_sum, pi.FILE_TYPE_RAW, attributes,
                                           (pi.FILE_HEADER.size + len(body)).to_bytes(3, "little"), 0))
    header[16] = (-(pi.sum8(header) - data_sum)) & 0xFF
    header[pi.FILE_STATE_OFFSET] = pi.file_state(1)
    return bytes(header) + body


class Reader(unittest.TestCase):
    def test_a_volume_whose_header_checksum_is_wrong_is_refused(self):
        good = dxe_volume()
        self.assertEqual(pi.Volume(good, "volume").name, DXE_VOLUME)
        bad = bytearray(good)
        struct.pack_into("<H", bad, 50, struct.unpack_from("<H", bad, 50)[0] ^ 0x0100)
        with self.assertRaisesRegex(pi.ImageError, "the volume header checksum is bad"):
            pi.Volume(bytes(bad), "volume")

    def test_a_file_without_the_checksum_attribute_carries_0xaa(self):
        self.assertEqual(pi.FirmwareFile(plain_file(0xAA), "file", 1).raw[17], 0xAA)
        for data_sum in (0x00, 0x55, 0xAB, 0xFF):
            with self.subTest(data_sum=data_sum), self.assertRaisesRegex(
                    pi.ImageError, f"data checksum {data_sum:#04x} without the checksum attribute"):
                pi.FirmwareFile(plain_file(data_sum), "file", 1)

    def test_the_alignment_each_attribute_value_asks_for(self):
        # The file-alignment field's eight values, then the same with the large-alignment bit.
        expected = (1, 16, 128, 512, 1 << 10, 4 << 10, 32 << 10, 64 << 10,
                    128 << 10, 256 << 10, 512 << 10, 1 << 20, 2 << 20, 4 << 20, 8 << 20, 16 << 20)
        for index, alignment in enumerate(expected):
            attributes = pi.FILE_ATTRIB_CHECKSUM | (index & 7) << 3 | (pi.FILE_ATTRIB_DATA_ALIGNMENT_2 if index > 7 else 0)
            entry = pi.FirmwareFile(pi.file_bytes(NAME, pi.FILE_TYPE_RAW, attributes, b"data", 1), "file", 1)
            with self.subTest(attributes=hex(attributes)):
                self.assertEqual(entry.alignment, alignment)

    def test_the_decompression_budget_is_shared_by_every_section_of_an_image(self):
        # Two sections of 40 MiB each fit the least budget (64 MiB) alone, not together.
        content = pi.section_bytes(pi.SECTION_RAW, bytes(40 << 20))
        section = lzma_section(content)
        self.assertLess(len(section), 1 << 20)
        self.assertEqual(len(pi.read_sections(section, "one")[0].children[0].raw), len(content))
        two = section + bytes(pi.align(len(section), 4) - len(section)) + section
        with self.assertRaisesRegex(pi.ImageError, f"more than the {(64 << 20) - len(content):#x} left"):
            pi.read_sections(two, "two")


if __name__ == "__main__":
    unittest.main()
