# SPDX-License-Identifier: MIT
"""The bad-input contract every tool answers through: the one line and status a fault ends in,
several outputs written whole or not at all, and the size limit on an input."""
import contextlib
import io
import os
import shutil
import stat
import tempfile
import unittest
import unittest.mock

from jorvfw.userfiles import (EXIT_FAULT, UserFileError, check_outputs, one_line, read_bytes, run,
                              write_files)


def answered(main, tool=None):
    """run()'s status and what it printed on stderr."""
    said = io.StringIO()
    with contextlib.redirect_stderr(said):
        status = run(main, [], tool)
    return status, said.getvalue()


class Answers(unittest.TestCase):
    def test_a_refusal_is_its_one_line_with_its_status(self):
        def refuse(_):
            raise UserFileError("in\n.fd", "bad\x07 header", 2)

        self.assertEqual(answered(refuse), (2, "in\\x0a.fd: bad\\x07 header\n"))
        self.assertEqual(answered(refuse, "tool"), (2, "tool: in\\x0a.fd: bad\\x07 header\n"))

    def test_a_fault_of_the_tool_is_one_line_and_its_own_status(self):
        def broken(_):
            raise RuntimeError("line one\nline two")

        status, said = answered(broken, "tool")
        self.assertEqual(status, EXIT_FAULT)
        self.assertNotEqual(EXIT_FAULT, 1, "not to be taken for a refusal")
        self.assertEqual(said, "tool: internal fault: RuntimeError: line one\\x0aline two\n")

    def test_one_line_escapes_every_unprintable_character(self):
        self.assertEqual(one_line("a\tb\r\x00\x7f\u2028\u00e9"), "a\\x09b\\x0d\\x00\\x7f\\u2028\u00e9")


class Files(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="userfiles-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def test_two_outputs_are_written_or_neither(self):
        first, second = self.path("out.fd"), self.path("missing", "s.json")
        with self.assertRaises(UserFileError) as refused:
            write_files([(first, b"image"), (second, b"{}")])
        self.assertEqual(refused.exception.given, second)
        self.assertEqual(os.listdir(self.work), [], "neither the first output nor a temporary")
        write_files([(first, b"image"), (self.path("s.json"), b"{}")])
        self.assertEqual(sorted(os.listdir(self.work)), ["out.fd", "s.json"])

    def test_an_input_larger_than_the_limit_is_refused(self):
        with open(self.path("in.fd"), "wb") as out:
            out.write(b"x" * 17)
        self.assertEqual(read_bytes(self.path("in.fd"), limit=17), b"x" * 17)
        with self.assertRaises(UserFileError) as refused:
            read_bytes(self.path("in.fd"), limit=16)
        self.assertEqual((refused.exception.given, refused.exception.message),
                         (self.path("in.fd"), "17 bytes, more than the 16 this tool takes"))

    def test_stdin_is_read_no_further_than_past_the_limit(self):
        stdin = io.TextIOWrapper(io.BytesIO(b"y" * 100))
        with unittest.mock.patch("sys.stdin", stdin), self.assertRaises(UserFileError) as refused:
            read_bytes("-", limit=16)
        self.assertEqual((refused.exception.given, refused.exception.message),
                         ("<stdin>", "17 bytes or more, more than the 16 this tool takes"))
        self.assertEqual(stdin.buffer.read(), b"y" * 83)

    def test_a_regular_file_is_read_to_one_byte_past_the_limit(self):
        # A file that grows after it was looked at, or whose size is under-reported, is still caught.
        with open(self.path("in.fd"), "wb") as out:
            out.write(b"x" * 20)
        real = os.fstat

        def under_reported(descriptor):
            info = list(real(descriptor))
            info[6] = 16
            return os.stat_result(info)

        with unittest.mock.patch("jorvfw.userfiles.os.fstat", under_reported), \
                self.assertRaises(UserFileError) as refused:
            read_bytes(self.path("in.fd"), limit=16)
        self.assertEqual(refused.exception.message, "17 bytes or more, more than the 16 this tool takes")

    def test_new_outputs_follow_the_umask_and_a_replaced_file_keeps_its_mode(self):
        old = os.umask(0o027)
        try:
            write_files([(self.path("new.fd"), b"new")])
            with open(self.path("kept.fd"), "wb") as out:
                out.write(b"old")
            os.chmod(self.path("kept.fd"), 0o600)
            write_files([(self.path("kept.fd"), b"new")])
        finally:
            os.umask(old)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("new.fd")).st_mode), 0o640)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("kept.fd")).st_mode), 0o600)

    def test_an_output_name_as_long_as_the_file_system_takes(self):
        name = "o" * os.pathconf(self.work, "PC_NAME_MAX")
        write_files([(self.path(name), b"data")])
        self.assertEqual(os.listdir(self.work), [name])

    def test_outputs_that_name_no_file_to_write(self):
        with open(self.path("in.fd"), "wb") as out:
            out.write(b"in")
        cases = ((["-"], "the output cannot be standard output"),
                 ([self.path("out.fd") + os.sep], "the output is a directory"),
                 ([("summary", self.path("s.json") + os.sep)], "the summary is a directory"))
        for outputs, message in cases:
            with self.subTest(message):
                with self.assertRaises(UserFileError) as refused:
                    check_outputs([], outputs)
                self.assertIn(message, refused.exception.message)
        self.assertEqual(os.listdir(self.work), ["in.fd"])
        standard_input = os.stat(self.path("in.fd"))
        with unittest.mock.patch("jorvfw.userfiles.os.fstat", lambda _: standard_input), \
                self.assertRaises(UserFileError) as refused:
            check_outputs(["-"], [self.path("in.fd")])
        self.assertIn("the output would replace standard input", refused.exception.message)

    def test_outputs_are_named_by_their_role(self):
        os.mkfifo(self.path("pipe"))
        cases = (
            ([("summary", self.path("in.fd"))], "the summary would replace the input image"),
            ([("output", self.path("o")), ("summary", self.path("o"))], "the summary would replace the output"),
            ([("summary", self.path("pipe"))], "the summary exists and is not a regular file"),
            ([("summary", self.path("no", "s"))], "the summary's directory does not exist"),
            ([self.path("pipe")], "the output exists and is not a regular file"),
        )
        for outputs, message in cases:
            with self.subTest(message):
                with self.assertRaises(UserFileError) as refused:
                    check_outputs([("input image", self.path("in.fd"))], outputs)
                self.assertIn(message, refused.exception.message)
                self.assertEqual(refused.exception.given, outputs[-1][1] if isinstance(outputs[-1], tuple)
                                 else outputs[-1])


if __name__ == "__main__":
    unittest.main()
