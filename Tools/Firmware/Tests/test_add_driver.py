# SPDX-License-Identifier: MIT
"""add-driver on small crafted images and on Debian's OVMF code image."""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

from builders import (COMPRESSED_FILE, DRIVER_GUID, DXE_VOLUME, TOOLS, add_driver, driver_ffs, dxe_volume,
                      firmware_image, inner_volumes, pe_image, pi, raw_file, read_bytes, volume)

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"


def dxe_of(image):
    volumes = pi.read_image(image)
    return add_driver.find_dxe_volume(volumes, None)[1]


def files_named(volume, guid):
    return [(offset, entry) for offset, entry in volume.files if entry.guid == guid]


class AddToCraftedImage(unittest.TestCase):
    def test_the_driver_lands_in_the_free_space_and_all_else_stays(self):
        image, ffs = firmware_image(), driver_ffs()
        result, summary = add_driver.add_driver(image, ffs)
        self.assertEqual(len(result), len(image))
        before, after = dxe_of(image), dxe_of(result)
        old, new = before[-1], after[-1]
        self.assertEqual([o for o, _ in new.files[:-1]], [o for o, _ in old.files], "stock files stay put")
        self.assertEqual([e.raw for _, e in new.files[:-1]], [e.raw for _, e in old.files])
        offset, driver = new.files[-1]
        self.assertEqual(offset, pi.align(old.used, 8))
        self.assertEqual(driver.raw, ffs, "the file byte for byte")
        self.assertEqual(new.raw[pi.align(offset + len(ffs), 8):].strip(b"\xff"), b"", "then free space")
        # The PEI volume inside the same compressed section and the second top-level volume stay.
        self.assertEqual(inner_volumes(after[2])[0].raw, inner_volumes(before[2])[0].raw)
        self.assertEqual(result[0x8000:], image[0x8000:])
        compressed = after[2]
        self.assertEqual(int.from_bytes(compressed.lzma_header[5:13], "little"),
                         len(pi.write_sections(compressed.children)), "the real size in the LZMA header")
        self.assertEqual(summary["dxe_volume"], DXE_VOLUME)
        self.assertEqual(summary["before"]["dxe_volume_used"], old.used)
        self.assertEqual(summary["after"]["dxe_volume_used"], new.used)

    def test_a_newer_build_replaces_the_file_of_the_same_guid(self):
        first, _ = add_driver.add_driver(firmware_image(), driver_ffs(pe_image(filler=b"\x01")))
        newer = driver_ffs(pe_image(filler=b"\x02"), version="1.1")
        second, summary = add_driver.add_driver(first, newer)
        self.assertEqual(summary["replaced"], 1)
        found = files_named(dxe_of(second)[-1], DRIVER_GUID)
        self.assertEqual(len(found), 1)
        self.assertEqual(found[0][1].raw, newer)
        self.assertEqual(found[0][0], files_named(dxe_of(first)[-1], DRIVER_GUID)[0][0], "at the same place")

    def test_a_file_in_the_middle_is_replaced_by_padding_so_nothing_moves(self):
        old = driver_ffs(pe_image(filler=b"\x01"))
        after = raw_file("44444444-5555-6666-7777-888888888888", pi.FILE_TYPE_DRIVER, b"later" * 10)
        image = firmware_image(dxe_volume([old, after]))
        result, _ = add_driver.add_driver(image, driver_ffs(pe_image(filler=b"\x02")))
        files = dxe_of(result)[-1].files
        stock = dxe_of(image)[-1].files
        self.assertEqual(files[2][0], stock[2][0])
        self.assertEqual((files[2][1].type, len(files[2][1].raw)), (pi.FILE_TYPE_PAD, len(old)))
        self.assertEqual(files[3], (stock[3][0], files[3][1]))
        self.assertEqual(files[3][1].raw, after)
        self.assertEqual([entry.guid for _, entry in files].count(DRIVER_GUID), 1)

    def test_a_volume_with_erase_polarity_0_gets_the_state_bits_uncomplemented(self):
        dxe = volume([raw_file("D6A2CB7F-6A18-4E2F-B43B-9920A733700A", pi.FILE_TYPE_DXE_CORE, b"core")],
                     0x4000, DXE_VOLUME, polarity=0)
        result, _ = add_driver.add_driver(firmware_image(dxe), driver_ffs())
        entry = files_named(dxe_of(result)[-1], DRIVER_GUID)[0][1]
        self.assertEqual(entry.state, 0x07)


class BadInput(unittest.TestCase):
    """Each case: one line on stderr, exit status 1, no output written, the input unchanged."""

    def run_tool(self, image, ffs, *extra, output_name="out.fd"):
        with tempfile.TemporaryDirectory() as work:
            paths = {name: os.path.join(work, name) for name in ("in.fd", "driver.ffs")}
            for name, data in (("in.fd", image), ("driver.ffs", ffs)):
                with open(paths[name], "wb") as out:
                    out.write(data)
            output = os.path.join(work, output_name)
            done = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "add-driver.py"), paths["in.fd"],
                                   paths["driver.ffs"], output, *extra], capture_output=True, text=True)
            unchanged = read_bytes(paths["in.fd"]) == image
            left = sorted(set(os.listdir(work)) - {"in.fd", "driver.ffs"})
        return done, unchanged, left

    def test_cases(self):
        good, ffs = firmware_image(), driver_ffs()
        bad_header = bytearray(ffs)
        bad_header[16] ^= 1
        bad_data = bytearray(ffs)
        bad_data[-1] ^= 1
        application = driver_ffs(pe_image(subsystem=10))
        wrong_type = pi.file_bytes(pi.guid_bytes(DRIVER_GUID), 0x09, pi.FILE_ATTRIB_CHECKSUM, ffs[24:], 1)
        broken_stream = pi.lzma_compress(b"\xff" * 0x1000, b"\x5d\x00\x00\x10\x00")
        broken_stream = broken_stream[:20] + bytes(b ^ 0x55 for b in broken_stream[20:])
        no_dxe = volume([raw_file("55555555-6666-7777-8888-999999999999", 0x06, b"peim")], 0x2000, "66666666-"
                        "7777-8888-9999-AAAAAAAAAAAA")
        full_dxe = dxe_volume(length=0x1000)
        big_driver = driver_ffs(pe_image() + os.urandom(0x1000))
        cases = [
            ("not a firmware image", os.urandom(0x4000), ffs, "not a firmware image"),
            ("no DXE volume", no_dxe, ffs, "no DXE volume found"),
            ("no room in the DXE volume", firmware_image(full_dxe), big_driver, "no room in the volume"),
            ("no room for the compressed file", firmware_image(outer_length=0x1000), big_driver,
             "no room in the volume"),
            ("a compressed section that does not decompress", firmware_image(stream=broken_stream), ffs,
             "does not decompress"),
            ("a driver file with a bad header checksum", good, bytes(bad_header), "bad header checksum"),
            ("a driver file with a bad data checksum", good, bytes(bad_data), "bad data checksum"),
            ("a firmware file that is no driver", good, wrong_type, "not a DXE driver"),
            ("a PE32 that is no boot-service driver", good, application, "not an EFI boot-service driver"),
            ("a driver file with bytes after it", good, ffs + b"\0" * 8, "bytes after the file"),
        ]
        for name, image, driver, message in cases:
            with self.subTest(name):
                done, unchanged, left = self.run_tool(image, driver)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("add-driver: "), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertTrue(unchanged)
                self.assertEqual(left, [], "no output, no temporary left behind")

    def test_the_output_never_replaces_the_input(self):
        done, unchanged, _ = self.run_tool(firmware_image(), driver_ffs(), output_name="in.fd")
        self.assertEqual(done.returncode, 1)
        self.assertIn("would replace the input", done.stderr)
        self.assertTrue(unchanged)


@unittest.skipUnless(os.path.exists(OVMF_CODE), "Debian's ovmf package is not installed")
class DebianOvmf(unittest.TestCase):
    def test_added_then_replaced_by_the_same_build_gives_the_same_image(self):
        stock = read_bytes(OVMF_CODE)
        digest = hashlib.sha256(stock).hexdigest()
        ffs = driver_ffs()
        first, summary = add_driver.add_driver(stock, ffs)
        self.assertEqual(summary["dxe_volume"], DXE_VOLUME)
        self.assertEqual(len(first), len(stock))
        path = dxe_of(first)
        self.assertEqual(path[0].files[0][1].guid, COMPRESSED_FILE, "found inside the compressed file")
        self.assertEqual([entry.raw for _, entry in files_named(path[-1], DRIVER_GUID)], [ffs])
        stock_path = dxe_of(stock)
        self.assertEqual(inner_volumes(path[2])[0].raw, inner_volumes(stock_path[2])[0].raw, "the PEI volume")
        end = stock_path[0].length
        self.assertEqual(first[end:], stock[end:], "the SEC volume")
        again, summary = add_driver.add_driver(first, ffs)
        self.assertEqual(summary["replaced"], 1)
        self.assertEqual(again, first)
        self.assertEqual(hashlib.sha256(read_bytes(OVMF_CODE)).hexdigest(), digest)


if __name__ == "__main__":
    unittest.main()
