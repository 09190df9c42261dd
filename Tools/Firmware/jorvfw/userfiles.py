# SPDX-License-Identifier: MIT
"""How a tool treats the files a user names. A fault in one is answered by one line on stderr,
"<what the user gave>: <what is wrong>", and the tool's documented exit status: never a traceback.
Inputs are only read. Outputs are checked against every input and every other output (through
links too) before anything is read, and are written whole or not at all."""
import contextlib
import os
import stat
import sys

from jorvfw.atomic import write_atomically
from jorvfw.pi import ImageError

STDIN = "-"


class UserFileError(Exception):
    def __init__(self, given, message, status=1):
        super().__init__(f"{given}: {message}")
        self.given, self.message, self.status = given, message, status


def shown(given):
    return "<stdin>" if given == STDIN else given


@contextlib.contextmanager
def faults_of(given, status=1):
    """What goes wrong inside is a fault of the file (or argument) the user gave."""
    try:
        yield
    except UserFileError:
        raise
    except ImageError as error:
        raise UserFileError(shown(given), str(error), status) from None
    except OSError as error:
        raise UserFileError(shown(given), (error.strerror or str(error)).lower(), status) from None
    except UnicodeError:
        raise UserFileError(shown(given), "not UTF-8 text", status) from None
    except (ValueError, OverflowError, RecursionError, MemoryError) as error:
        raise UserFileError(shown(given), str(error) or type(error).__name__, status) from None


def read_bytes(given, status=1):
    """The bytes of a regular file (or of stdin for "-")."""
    if given == STDIN:
        return sys.stdin.buffer.read()
    with faults_of(given, status):
        # Looked at before it is opened: opening a pipe would wait for a writer.
        check_regular(given, os.stat(given).st_mode, status)
        with open(given, "rb") as source:
            check_regular(given, os.fstat(source.fileno()).st_mode, status)
            return source.read()


def check_regular(given, mode, status):
    if stat.S_ISDIR(mode):
        raise UserFileError(given, "is a directory", status)
    if not stat.S_ISREG(mode):
        raise UserFileError(given, "not a regular file", status)


def read_text(given, status=1):
    with faults_of(given, status):
        return read_bytes(given, status).decode("utf-8")


def _same(first, second):
    if os.path.realpath(first) == os.path.realpath(second):
        return True
    try:
        a, b = os.stat(first), os.stat(second)
    except OSError:
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def check_outputs(inputs, outputs, status=1):
    """Before anything is read: no output is an input or another output, and each can be written
    where it is (an existing directory, not a directory itself)."""
    inputs = [path for path in inputs if path is not None and path != STDIN]
    outputs = [path for path in outputs if path is not None]
    for index, output in enumerate(outputs):
        for other in inputs:
            if _same(output, other):
                raise UserFileError(output, f"the output would replace the input {other}", status)
        for other in outputs[:index]:
            if _same(output, other):
                raise UserFileError(output, f"named as two outputs (also {other})", status)
        if os.path.isdir(output):
            raise UserFileError(output, "is a directory", status)
        directory = os.path.dirname(os.path.abspath(output))
        if not os.path.isdir(directory):
            raise UserFileError(output, f"no such directory {os.path.dirname(output) or '.'}", status)


def write_bytes(given, data, status=1):
    """Written whole through a temporary beside the target (the target of a link, if it is one)."""
    with faults_of(given, status):
        write_atomically(os.path.realpath(given), data)


def one_line(text):
    """Text as one printable line: a newline or control character a name holds is shown escaped."""
    return "".join(c if c.isprintable() else c.encode("unicode_escape", "backslashreplace").decode("ascii")
                   for c in text)


def run(main, argv=None):
    """Runs main(argv) and answers a UserFileError in its one line."""
    try:
        return main(sys.argv[1:] if argv is None else argv)
    except UserFileError as error:
        print(one_line(f"{error.given}: {error.message}"), file=sys.stderr)
        return error.status
    except KeyboardInterrupt:
        return 130
