# SPDX-License-Identifier: MIT
"""add-driver on inputs that each hold one fault, and on the nearest inputs it must take: every
refusal is one line naming the user's path with nothing written, every acceptance an image
UEFIExtract finds no new fault in, with every other file where it was. The refusals call the
tool's command in this process; a few of them, the wrong command line, the input too large and
every acceptance run it as a process, for the exit statuses a caller sees."""
import itertools
import os
import random
import re
import subprocess
import sys
import unittest

from add_driver_images import (DXE_CORE_GUID, NEXT_FILE, OVMF_CODE, compressed_image, depex_driver,
                               dxe_volume_content, dxe_volume_leaving, image_with_next_file, large_header, lzma_stream, nested_image,
                               refile, sectioned_driver, with_file_system, with_volume_alignment,
                               with_volume_revision)
from add_driver_runs import Workspace, acceptance_faults, refusal_faults, run_tool
from builders import (DRIVER_GUID, add_driver, DXE_VOLUME, OUTER_VOLUME, PEI_VOLUME, driver_ffs, dxe_volume, firmware_image,
                      make_ffs, pe_image, pi, raw_file, read_bytes, volume)

GUID = pi.guid_bytes("0F0E0D0C-0B0A-0908-0706-050403020100")
UNKNOWN_FILE_SYSTEM = pi.guid_bytes("DEADBEEF-0000-1111-2222-333344445555")
END, TRUE, SOR, PUSH, AND, OR, NOT = (bytes([code]) for code in (pi.DEPEX_END, pi.DEPEX_TRUE, pi.DEPEX_SOR,
                                                                   pi.DEPEX_PUSH, pi.DEPEX_AND, pi.DEPEX_OR,
                                                                   pi.DEPEX_NOT))
BEFORE, AFTER = bytes([pi.DEPEX_BEFORE]), bytes([pi.DEPEX_AFTER])


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def named_driver(name, filler=b"\x01", guid=DRIVER_GUID, version="1.0"):
    return make_ffs.driver_file(pe_image(filler=filler), guid, name, version, make_ffs.depex_bytes(["TRUE"]))


def ucs2(text):
    return text.encode("utf-16-le") + b"\0\0"


PE32 = (pi.SECTION_PE32, pe_image())


class Refusals(unittest.TestCase):
    in_process = True

    def refuse(self, image, ffs, *extra, message, blamed="image", setup=None, output="out.fd"):
        with Workspace() as work:
            run = run_tool(work, image, ffs, *extra, setup=setup, output=output, in_process=self.in_process)
            self.assertEqual(refusal_faults(run), [])
            self.assertIn(message, run.done.stderr)
            named = run.paths[blamed] if blamed in run.paths else blamed.format(work=work)
            self.assertTrue(run.done.stderr.startswith(f"add-driver: {named}: "), run.done.stderr)

    def test_bad_driver_files(self):
        good = driver_ffs()
        unfinished = bytearray(good)
        unfinished[pi.FILE_STATE_OFFSET] = 0xFE       # only the construction bit, under erase polarity 1
        cases = [
            ("a PE image passed as the driver", pe_image(),
             "not a firmware file (a PE image? pack it with make-ffs.py)"),
            ("fewer bytes than a file header", b"\0" * 10, "not a firmware file (10 bytes"),
            ("a file never completely written", bytes(unfinished), "state 0xfe"),
            ("a large-file header in a volume of the older format", large_header(good), "large-file header"),
            ("64 KiB alignment in a volume aligned to 16 bytes", refile(good, attributes=0x40 | 0x38),
             "0x10000-byte alignment"),
            ("the large alignments in a volume of the older format", refile(good, attributes=0x40 | 0x02),
             "large data alignment"),
            ("a fixed file", refile(good, attributes=0x40 | pi.FILE_ATTRIB_FIXED), "cannot honour"),
            ("a reserved attribute bit", refile(good, attributes=0x40 | 0x80), "cannot honour"),
            ("an unknown section type", sectioned_driver([PE32, (0x1A, b"????")]), "unknown section type 0x1a"),
            ("a compression section", sectioned_driver([PE32, (pi.SECTION_COMPRESSION, b"\0" * 8)]),
             "compression section, which a DXE driver's file does not carry"),
            ("a PEI dependency section", sectioned_driver([PE32, (0x1B, TRUE + END)]), "PEI dependency section"),
            ("no PE32 section", sectioned_driver([(pi.SECTION_RAW, b"raw!")]), "0 PE32 sections"),
            ("two PE32 sections", sectioned_driver([PE32, PE32]), "2 PE32 sections"),
            ("two dependency sections", sectioned_driver([(pi.SECTION_DXE_DEPEX, TRUE + END)] * 2 + [PE32]),
             "2 DXE dependency sections"),
            ("a name without its terminator", sectioned_driver([PE32, (pi.SECTION_USER_INTERFACE, b"J\0x\0")]),
             "not a terminated UCS-2 string"),
            ("a name of an odd length", sectioned_driver([PE32, (pi.SECTION_USER_INTERFACE, b"J\0\0")]),
             "not a terminated UCS-2 string"),
            ("a version section cut short", sectioned_driver([PE32, (pi.SECTION_VERSION, b"\x01\0")]),
             "the version section is cut short (2 bytes)"),
            ("a freeform section without its GUID", sectioned_driver([PE32, (pi.SECTION_FREEFORM_SUBTYPE_GUID, b"?")]),
             "the freeform subtype GUID section is cut short (1 bytes)"),
        ]
        for name, ffs, message in cases:
            with self.subTest(name):
                self.refuse(firmware_image(), ffs, message=message, blamed="driver")

    def test_bad_dependency_expressions(self):
        cases = [
            ("empty", b"", "is empty"),
            ("an unknown opcode", bytes([0x0A]) + END, "unknown dependency opcode 0x0a at 0x0"),
            ("the opcode above SOR", TRUE + bytes([0xFF]) + END, "unknown dependency opcode 0xff at 0x1"),
            ("no END", TRUE, "has no END"),
            ("bytes after END", TRUE + END + TRUE, "1 bytes after the dependency expression's END"),
            ("BEFORE after another opcode", TRUE + BEFORE + GUID + END, "BEFORE at 0x1"),
            ("AFTER after another opcode", SOR + AFTER + GUID + END, "AFTER at 0x1"),
            ("AFTER combined with more", AFTER + GUID + TRUE + AND + END, "AFTER must be followed by END alone"),
            ("SOR not first", TRUE + SOR + END, "SOR at 0x1"),
            ("a GUID cut short", PUSH + GUID[:8] + END, "PUSH at 0x0 lacks its 16-byte GUID"),
            ("AND with one value", TRUE + AND + END, "AND at 0x1 finds 1 of the 2 values"),
            ("NOT with none", NOT + END, "NOT at 0x0 finds 0 of the 1 values"),
            ("END with none", SOR + END, "END at 0x1 finds 0"),
            ("two values left for END", TRUE + TRUE + END, "leaves 2 values for END"),
        ]
        for name, depex, message in cases:
            with self.subTest(name):
                self.refuse(firmware_image(), depex_driver(depex), message=message, blamed="driver")

    def test_bad_images_and_volumes(self):
        other_name = named_driver("OtherDxe")
        clash_elsewhere = firmware_image(second=False) + volume([driver_ffs()], 0x2000)
        unknown_fs = with_file_system(firmware_image(second=False), UNKNOWN_FILE_SYSTEM)
        cases = [
            ("a driver file carrying the DXE core's GUID", firmware_image(), driver_ffs(guid=DXE_CORE_GUID), (),
             f"file {DXE_CORE_GUID} at 0x60 of volume {DXE_VOLUME} is a DXE core file"),
            ("another driver of the same GUID", firmware_image(dxe_volume([other_name])), driver_ffs(), (),
             "is the driver OtherDxe, not JorvNmiButtonDxe"),
            ("the driver's GUID in another volume", clash_elsewhere, driver_ffs(), (), "outside the volume chosen"),
            ("--volume naming the PEI volume", firmware_image(), driver_ffs(), ("--volume", PEI_VOLUME),
             f"volume {PEI_VOLUME} holds neither the DXE core nor a DXE driver: not a DXE volume"),
            ("--volume naming a volume of an unknown file system", unknown_fs, driver_ffs(),
             ("--volume", OUTER_VOLUME.lower()), f"volume {OUTER_VOLUME} has the unknown file system"),
            ("--volume naming no volume", firmware_image(), driver_ffs(), ("--volume", DRIVER_GUID),
             f"no volume named {DRIVER_GUID}"),
            ("150 nested volumes", nested_image(150), driver_ffs(), (), "nested deeper than 8 levels"),
            ("9 nested volumes", nested_image(9), driver_ffs(), (), "nested deeper than 8 levels"),
            ("the next file would move", image_with_next_file(), driver_ffs(pe_image() + noise(0x1000, 1)), (),
             f"would grow into file {NEXT_FILE}"),
            # Other parsers skip a volume of another revision, and read a tail shorter than a file
            # header as a broken file.
            ("a DXE volume of header revision 1", firmware_image(with_volume_revision(dxe_volume(), 1)), driver_ffs(),
             (), f"volume {DXE_VOLUME} has header revision 1, not 2"),
            # and a parser that skips the volume holding the DXE volume never sees the driver either.
            ("the volume that holds the DXE volume of header revision 4", with_volume_revision(firmware_image(), 4),
             driver_ffs(), (), f"volume {OUTER_VOLUME} has header revision 4, not 2: this tool does not know its "
                               f"format, and it holds the DXE volume"),
            ("8 bytes left after the driver", firmware_image(dxe_volume_leaving(8, driver_ffs())), driver_ffs(), (),
             "would leave 0x8 bytes at the volume's end, too few for a file header"),
            ("16 bytes left after the driver", firmware_image(dxe_volume_leaving(16, driver_ffs())), driver_ffs(), (),
             "would leave 0x10 bytes at the volume's end"),
        ]
        for name, image, ffs, extra, message in cases:
            with self.subTest(name):
                self.refuse(image, ffs, *extra, message=message)

    def test_bad_lzma_headers(self):
        content = dxe_volume_content()
        cases = [
            ("an unknown uncompressed size", lzma_stream(content, size=(1 << 64) - 1), "lacks the uncompressed size"),
            ("1 GiB claimed", lzma_stream(content, size=1 << 30), "would expand to 0x40000000 bytes"),
            ("a properties byte out of range", lzma_stream(content, properties=225), "bad LZMA properties byte 0xe1"),
            ("lc + lp above 4", lzma_stream(content, properties=4 + 9 * 1), "exceed lc+lp=4"),
            ("more bytes claimed than the stream gives", lzma_stream(content, size=len(content) + 1),
             "does not decompress"),
            ("a stream cut short", lzma_stream(content)[:-64], f"its header says {len(content):#x}"),
        ]
        for name, stream, message in cases:
            with self.subTest(name):
                self.refuse(compressed_image(stream), driver_ffs(), message=message)

    def test_outputs_that_would_destroy_data(self):
        def link(source, target):
            return lambda work, paths: os.symlink(paths[source], os.path.join(work, target))

        def hard_link(source, target):
            return lambda work, paths: os.link(paths[source], os.path.join(work, target))

        def linked_directory(work, paths):
            os.symlink(work, os.path.join(work, "again"))

        cases = [
            ("--summary naming the input", ("--summary", "{work}/in.fd"), None, "out.fd",
             "{work}/in.fd", "the summary would replace the input image"),
            ("--summary naming the output", ("--summary", "{work}/out.fd"), None, "out.fd",
             "{work}/out.fd", "the summary would replace the output"),
            ("the output naming the driver file", (), None, "driver.ffs", "output", "would replace the driver file"),
            ("the output naming the input", (), None, "in.fd", "output", "would replace the input image"),
            ("--summary into a missing directory", ("--summary", "{work}/missing/s.json"), None, "out.fd",
             "{work}/missing/s.json", "the summary's directory does not exist"),
            ("the output a link to the input", (), link("image", "out.fd"), "out.fd", "output",
             "would replace the input image"),
            ("--summary a hard link to the driver file", ("--summary", "{work}/s.json"),
             hard_link("driver", "s.json"), "out.fd", "{work}/s.json", "would replace the driver file"),
            ("the output the input through a linked directory", (), linked_directory, "again/in.fd", "output",
             "would replace the input image"),
            ("the output a directory", (), lambda work, paths: os.mkdir(os.path.join(work, "out.fd")), "out.fd",
             "output", "the output is a directory"),
            # A name that opens a directory, or none the file system takes, before anything is written.
            ("the output x.fd/.", (), None, "x.fd/.", "output", "the output is a directory"),
            ("the output in.fd/..", (), None, "in.fd/..", "output", "the output is a directory"),
            ("--summary a name too long", ("--summary", "{work}/" + "s" * 256), None, "out.fd",
             "{work}/" + "s" * 256, "the summary cannot be written: file name too long"),
            ("--summary below a file", ("--summary", "{work}/in.fd/s.json"), None, "out.fd", "{work}/in.fd/s.json",
             "the summary cannot be written: not a directory"),
        ]
        for name, extra, setup, output, blamed, message in cases:
            with self.subTest(name):
                self.refuse(firmware_image(), driver_ffs(), *extra, setup=setup, output=output, blamed=blamed,
                            message=message)


class RefusalsAsProcesses(unittest.TestCase):
    """Refusals as a caller sees them, from a process of the tool's own: exit status 1 (2 for a
    wrong command line), one line on stderr, nothing written."""
    in_process = False
    refuse = Refusals.refuse

    def test_inputs_that_are_not_files(self):
        def replace_image_with_directory(work, paths):
            os.unlink(paths["image"])
            os.mkdir(paths["image"])

        def remove_driver(work, paths):
            os.unlink(paths["driver"])

        for name, setup, blamed in (("a directory as the image", replace_image_with_directory, "image"),
                                    ("a missing driver file", remove_driver, "driver")):
            with self.subTest(name):
                with Workspace() as work:
                    run = run_tool(work, firmware_image(), driver_ffs(), setup=setup)
                    self.assertEqual(refusal_faults(run), [])
                    self.assertTrue(run.done.stderr.startswith(f"add-driver: {run.paths[blamed]}: "))

    def test_an_input_past_the_size_limit_is_refused_unread(self):
        with Workspace() as work:
            image, driver, output = (os.path.join(work, name) for name in ("in.fd", "driver.ffs", "out.fd"))
            with open(driver, "wb") as out:
                out.write(driver_ffs())
            with open(image, "wb") as out:   # sparse: its size is all the tool may look at
                out.truncate(add_driver.MAX_INPUT + 1)
            done = subprocess.run([sys.executable, "-B", add_driver.__file__, image, driver, output],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertEqual(done.stderr, f"add-driver: {image}: {add_driver.MAX_INPUT + 1} bytes, more than the "
                                          f"{add_driver.MAX_INPUT} this tool takes\n")
            self.assertEqual(sorted(os.listdir(work)), ["driver.ffs", "in.fd"])
            self.assertEqual(os.path.getsize(image), add_driver.MAX_INPUT + 1)

    def test_the_output_and_the_summary_one_file_through_a_bind_mount(self):
        with Workspace() as work:
            for name in ("a", "b"):
                os.mkdir(os.path.join(work, name))
            mounted = subprocess.run(["mount", "--bind", os.path.join(work, "a"), os.path.join(work, "b")],
                                     capture_output=True)
            if mounted.returncode != 0:
                self.skipTest("no bind mount here (it takes root)")
            try:
                run = run_tool(work, firmware_image(), driver_ffs(), "--summary", "{work}/b/n.fd", output="a/n.fd")
            finally:
                subprocess.run(["umount", os.path.join(work, "b")], check=True)
            self.assertEqual(refusal_faults(run), [])
            self.assertEqual(run.done.stderr, f"add-driver: {work}/b/n.fd: the summary would replace the output "
                                              f"{work}/a/n.fd\n")

    def test_a_volume_guid_in_another_form_is_a_usage_error_naming_the_form(self):
        with Workspace() as work:
            run = run_tool(work, firmware_image(), driver_ffs(), "--volume", DXE_VOLUME[:-1])
            self.assertEqual(refusal_faults(run, status=2), [])
            self.assertEqual(run.done.stderr, f"add-driver: {DXE_VOLUME[:-1]}: {pi.GUID_EXPECTED}\n")

    def test_a_full_standard_output_after_the_output_is_written(self):
        with Workspace() as work, open("/dev/full", "w") as full:
            paths = [os.path.join(work, name) for name in ("in.fd", "driver.ffs", "out.fd")]
            for path, data in zip(paths, (firmware_image(), driver_ffs())):
                with open(path, "wb") as out:
                    out.write(data)
            done = subprocess.run([sys.executable, "-B", add_driver.__file__, *paths], stdout=full,
                                  stderr=subprocess.PIPE, text=True, timeout=60)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr, f"add-driver: <stdout>: cannot write: no space left on device; {paths[2]} "
                                          f"was written and stands\n")
            self.assertEqual(pi.read_image(read_bytes(paths[2]))[0][1].name, OUTER_VOLUME)

    def test_a_pipe_as_the_summary_is_refused_unopened(self):
        self.refuse(firmware_image(), driver_ffs(), "--summary", "{work}/s.json",
                    setup=lambda work, paths: os.mkfifo(os.path.join(work, "s.json")), blamed="{work}/s.json",
                    message="the summary exists and is not a regular file")

    def test_a_wrong_command_line_is_one_line_and_status_2(self):
        with Workspace() as work:
            run = run_tool(work, firmware_image(), driver_ffs(), "--no-such-option")
            self.assertEqual(run.done.returncode, 2)
            self.assertEqual(len(run.stderr_lines), 1, run.done.stderr)
            self.assertFalse(os.path.exists(run.paths["output"]))


class Acceptances(unittest.TestCase):
    def accept(self, image, ffs, *extra, guid=DRIVER_GUID):
        with Workspace() as work:
            run = run_tool(work, image, ffs, *extra)
            self.assertEqual(acceptance_faults(run, guid), [])
            return read_bytes(run.paths["output"]), run.done.stdout

    def placed(self, result, guid=DRIVER_GUID):
        """The driver's file in the written image: the offset in its volume, and the file."""
        _, path = add_driver.find_dxe_volume(pi.read_image(result), None, True)
        return [(offset, entry) for offset, entry in path[-1].files if entry.guid == guid][0]

    def test_sound_dependency_expressions(self):
        for name, depex in (("TRUE", TRUE + END), ("SOR first", SOR + TRUE + END),
                            ("BEFORE alone", BEFORE + GUID + END), ("AFTER alone", AFTER + GUID + END),
                            ("PUSH, OR, NOT", PUSH + GUID + PUSH + GUID + OR + NOT + END)):
            with self.subTest(name):
                self.accept(firmware_image(), depex_driver(depex))

    def test_alignment_is_honoured(self):
        # Fillers 8 bytes apart: at least one leaves the next free 8-byte boundary unaligned.
        for (name, shift, attribute, alignment), filler in itertools.product(
                (("16 bytes", 4, 0x08, 16), ("64 KiB", 16, 0x38, 0x10000)), (0, 8)):
            with self.subTest(name, filler=filler):
                other = raw_file("66666666-7777-8888-9999-000000000000", pi.FILE_TYPE_DRIVER, bytes(filler))
                dxe = with_volume_alignment(dxe_volume([other], length=0x30000), shift)
                result, _ = self.accept(firmware_image(dxe, outer_length=0x10000), refile(driver_ffs(),
                                                                                        attributes=0x40 | attribute))
                offset, entry = self.placed(result)
                self.assertEqual((offset + entry.header_size) % alignment, 0)

    def test_a_large_file_header_in_a_volume_of_the_newer_format(self):
        dxe = with_file_system(dxe_volume(), pi.FILE_SYSTEM_3)
        result, _ = self.accept(firmware_image(dxe), large_header(driver_ffs()))
        self.assertEqual(self.placed(result)[1].header_size, pi.FILE_HEADER2.size)

    def test_the_driver_may_end_the_volume_or_leave_room_for_a_file_header(self):
        for tail in (0, pi.FILE_HEADER.size):
            with self.subTest(tail=tail):
                result, _ = self.accept(firmware_image(dxe_volume_leaving(tail, driver_ffs())), driver_ffs())
                offset, entry = self.placed(result)
                _, path = add_driver.find_dxe_volume(pi.read_image(result), None, True)
                self.assertEqual(path[-1].length - pi.align(offset + len(entry.raw), 8), tail)

    def test_the_pei_volume_when_asked_for_explicitly(self):
        self.accept(firmware_image(), driver_ffs(), "--volume", PEI_VOLUME, "--allow-non-dxe-volume")

    def test_the_volume_guid_in_the_forms_people_paste(self):
        # run_tool formats the arguments: "{{" is one brace.
        for form in ("{{" + PEI_VOLUME + "}}", "urn:uuid:" + PEI_VOLUME.lower(), PEI_VOLUME.replace("-", "").lower()):
            with self.subTest(form):
                result, _ = self.accept(firmware_image(), driver_ffs(), "--volume", form, "--allow-non-dxe-volume")
                _, path = add_driver.find_dxe_volume(pi.read_image(result), PEI_VOLUME, True)
                self.assertIn(DRIVER_GUID, [entry.guid for _, entry in path[-1].files])

    def test_nesting_up_to_the_limit(self):
        self.accept(nested_image(8), driver_ffs())

    def test_a_shrinking_compressed_file_leaves_the_next_one_in_place(self):
        big = make_ffs.driver_file(pe_image() + noise(0x2000, 2), DRIVER_GUID, "JorvNmiButtonDxe", "1.0",
                                   make_ffs.depex_bytes(["TRUE"]))
        self.accept(image_with_next_file(dxe_volume([big])), named_driver("JorvNmiButtonDxe"))

    def test_a_dictionary_larger_than_the_stream_can_use(self):
        self.accept(compressed_image(lzma_stream(dxe_volume_content(), dictionary=0x80000000)), driver_ffs())

    def test_what_was_added_and_what_was_replaced_is_named(self):
        first = named_driver("JorvNmiButtonDxe", b"\x01", version="1.0 default 1a2b3c4d")
        image, said = self.accept(firmware_image(), first)
        self.assertRegex(said, rf'^add-driver: added {DRIVER_GUID} JorvNmiButtonDxe "1\.0 default 1a2b3c4d" '
                               rf"in DXE volume {DXE_VOLUME}: ")
        odd = "1.1 AssertContinue\n\u2028\x07 5e6f7a8b"
        _, said = self.accept(image, named_driver("JorvNmiButtonDxe", b"\x02", version=odd))
        self.assertEqual(len(said.splitlines()), 1, said)
        self.assertIn(f'replaced {DRIVER_GUID} JorvNmiButtonDxe "1.0 default 1a2b3c4d" with {DRIVER_GUID} '
                      r'JorvNmiButtonDxe "1.1 AssertContinue\x0a\u2028\x07 5e6f7a8b"', said)
        bare = sectioned_driver([PE32, (pi.SECTION_USER_INTERFACE, ucs2("JorvNmiButtonDxe"))])
        _, said = self.accept(image, bare)
        self.assertTrue(re.search(r"with \S+ JorvNmiButtonDxe \(no version\) in", said), said)


@unittest.skipUnless(os.path.exists(OVMF_CODE), "Debian's ovmf package is not installed")
class DebianOvmf(unittest.TestCase):
    def test_a_dictionary_size_of_2_gib_in_the_compressed_section(self):
        image = bytearray(read_bytes(OVMF_CODE))
        image[0xA9:0xAD] = (0x80000000).to_bytes(4, "little")
        with Workspace() as work:
            run = run_tool(work, bytes(image), driver_ffs())
            self.assertEqual(acceptance_faults(run, DRIVER_GUID), [])
            stream = read_bytes(run.paths["output"])[0xA8:0xA8 + pi.LZMA_HEADER_SIZE]
            properties, dictionary, size = pi.LZMA_HEADER.unpack(stream)
            self.assertLessEqual(dictionary, max(size, 1 << 12) * 2, "a dictionary the stream can use")

    def test_the_pei_volume_is_refused(self):
        with Workspace() as work:
            run = run_tool(work, read_bytes(OVMF_CODE), driver_ffs(), "--volume", PEI_VOLUME)
            self.assertEqual(refusal_faults(run), [])
            self.assertIn("not a DXE volume", run.done.stderr)


if __name__ == "__main__":
    unittest.main()
