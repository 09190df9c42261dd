# SPDX-License-Identifier: MIT
"""The bad-input contract every tool answers through: the one line and status a fault ends in,
several outputs written whole or not at all, and the size limit on an input."""
import contextlib
import errno
import io
import itertools
import os
import shutil
import stat
import sys
import tempfile
import unittest
import unittest.mock

from jorvfw.userfiles import (EXIT_FAULT, EXIT_USAGE, UserFileError, check_outputs, one_line, read_bytes, run,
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

    def test_a_standard_stream_that_fails_a_write(self):
        class Failing(io.StringIO):
            def __init__(self, code):
                super().__init__()
                self.code = code

            def write(self, text):
                raise OSError(self.code, os.strerror(self.code))

        class FailingAtFlush(Failing):
            """A buffered stream: the write is kept, the flush meets the full disk."""

            def write(self, text):
                return len(text)

            def flush(self):
                raise OSError(self.code, os.strerror(self.code))

        def prints(_):
            print("the answer")
            return 0

        def writes_then_prints(_):
            write_files([(self.path("out.fd"), b"image")])
            return prints(_)

        def helps(_):
            print("usage: tool")
            raise SystemExit(0)

        self.work = tempfile.mkdtemp(prefix="userfiles-")
        self.addCleanup(shutil.rmtree, self.work, True)
        cases = (
            ("a full disk", prints, errno.ENOSPC, "tool: <stdout>: cannot write: no space left on device\n"),
            ("a closed pipe", prints, errno.EPIPE, "tool: <stdout>: cannot write: broken pipe\n"),
            ("--help", helps, errno.ENOSPC, "tool: <stdout>: cannot write: no space left on device\n"),
            ("after an output", writes_then_prints, errno.ENOSPC,
             f"tool: <stdout>: cannot write: no space left on device; {self.path('out.fd')} was written and stands\n"),
        )
        for (name, main, code, line), stream in itertools.product(cases, (Failing, FailingAtFlush)):
            with self.subTest(name, stream=stream.__name__):
                said = io.StringIO()
                with unittest.mock.patch("sys.stdout", stream(code)), contextlib.redirect_stderr(said):
                    status = run(main, [], "tool", status=EXIT_USAGE)
                self.assertEqual((status, said.getvalue()), (EXIT_USAGE, line))
        with unittest.mock.patch("sys.stderr", Failing(errno.ENOSPC)):
            self.assertEqual(run(lambda _: 0, [], "tool", status=EXIT_USAGE), 0, "nothing told, nothing lost")
            self.assertEqual(run(lambda _: print("x", file=sys.stderr), [], "tool", status=EXIT_USAGE), EXIT_USAGE)

    def path(self, *names):
        return os.path.join(self.work, *names)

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

    def test_a_read_reserves_what_the_file_holds_not_the_limit(self):
        with open(self.path("in.fd"), "wb") as out:
            out.write(b"abc")
        asked = []
        real = open

        class Spy(io.BufferedReader):
            def read(self, size=-1):
                asked.append(size)
                return super().read(size)

        def spied(path, mode="r", *args, **kwargs):
            return Spy(real(path, mode, *args, buffering=0, **kwargs))

        with unittest.mock.patch("jorvfw.userfiles.open", spied, create=True):
            self.assertEqual(read_bytes(self.path("in.fd"), limit=1 << 31), b"abc")
        self.assertEqual(asked, [4, 1 << 20], "the file's size and a byte, then a chunk that finds its end")

    def test_a_closed_stdin_is_refused(self):
        with unittest.mock.patch("sys.stdin", None), self.assertRaises(UserFileError) as refused:
            read_bytes("-", limit=16)
        self.assertEqual((refused.exception.given, refused.exception.message), ("<stdin>", "standard input is closed"))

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
            # An image the build shortens in place stays runnable.
            with open(self.path("tool.efi"), "wb") as out:
                out.write(b"old")
            os.chmod(self.path("tool.efi"), 0o755)
            write_files([(self.path("tool.efi"), b"new")])
        finally:
            os.umask(old)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("new.fd")).st_mode), 0o640)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("kept.fd")).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("tool.efi")).st_mode), 0o755)

    def test_an_output_name_as_long_as_the_file_system_takes(self):
        name = "o" * os.pathconf(self.work, "PC_NAME_MAX")
        write_files([(self.path(name), b"data")])
        self.assertEqual(os.listdir(self.work), [name])

    def test_outputs_that_name_no_file_to_write(self):
        with open(self.path("in.fd"), "wb") as out:
            out.write(b"in")
        cases = ((["-"], "the output cannot be standard output"),
                 ([self.path("out.fd") + os.sep], "the output is a directory"),
                 ([("summary", self.path("s.json") + os.sep)], "the summary is a directory"),
                 ([self.path("out.fd", ".")], "the output is a directory"),
                 ([self.path("in.fd", "..")], "the output is a directory"),
                 ([self.path("o" * 256)], "the output cannot be written: file name too long"),
                 ([self.path("in.fd", "out.fd")], "the output cannot be written: not a directory"))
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

    def test_names_are_compared_by_the_file_they_open(self):
        # A bind mount joins two names that no path resolution joins: a linked directory does too,
        # once the names are not resolved.
        os.mkdir(self.path("a"))
        os.symlink(self.path("a"), self.path("b"))
        with open(self.path("a", "in.fd"), "wb") as out:
            out.write(b"in")
        unresolved = unittest.mock.patch("jorvfw.userfiles.os.path.realpath", os.path.abspath)
        for name, inputs, outputs, message in (
                ("one new file by two names", [], [self.path("a", "n.fd"), ("summary", self.path("b", "n.fd"))],
                 "the summary would replace the output"),
                ("the input by another name", [self.path("a", "in.fd")], [self.path("b", "in.fd")],
                 "the output would replace the input"),
        ):
            with self.subTest(name), unresolved, self.assertRaises(UserFileError) as refused:
                check_outputs(inputs, outputs)
            self.assertIn(message, refused.exception.message)
        # Two files on two devices that share an inode number are two files.
        real = os.stat

        def one_inode(path, *args, **kwargs):
            info = list(real(path, *args, **kwargs))
            info[stat.ST_INO] = 7
            info[stat.ST_DEV] = 1 if os.path.basename(path) == "in.fd" else 2
            return os.stat_result(info)

        with open(self.path("out.fd"), "wb") as out:
            out.write(b"out")
        with unittest.mock.patch("jorvfw.userfiles.os.stat", one_inode):
            check_outputs([self.path("a", "in.fd")], [self.path("out.fd")])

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
