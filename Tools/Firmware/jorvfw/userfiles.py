# SPDX-License-Identifier: MIT
"""How a tool treats the files a user names. A fault in one is answered by one line on stderr,
"<what the user gave>: <what is wrong>", and the tool's documented exit status: never a traceback.
Inputs are only read. Outputs are checked against every input and every other output (through
links too) before anything is read, and are written whole or not at all."""
import argparse
import contextlib
import os
import stat
import sys

from jorvfw.atomic import write_all
from jorvfw.pi import ImageError

STDIN = "-"
# The exit statuses every tool shares; a tool whose answer is itself a "no" (an address outside the
# image, an image over its budget) says so with 1 and takes 2 for bad input, as its usage states.
EXIT_REFUSED, EXIT_USAGE, EXIT_FAULT, EXIT_INTERRUPTED = 1, 2, 3, 130


class UserFileError(Exception):
    def __init__(self, given, message, status=EXIT_REFUSED):
        super().__init__(f"{given}: {message}")
        self.given, self.message, self.status = given, message, status


def shown(given):
    return "<stdin>" if given == STDIN else given


@contextlib.contextmanager
def faults_of(given, status=EXIT_REFUSED):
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


def read_bytes(given, status=EXIT_REFUSED, limit=None):
    """The bytes of a regular file (or of stdin for "-"), of at most limit bytes if one is set."""
    if given == STDIN:
        data = sys.stdin.buffer.read(-1 if limit is None else limit + 1)
        check_size(given, len(data), limit, status, read=True)
        return data
    with faults_of(given, status):
        # Looked at before it is opened: opening a pipe would wait for a writer.
        check_regular(given, os.stat(given).st_mode, status)
        with open(given, "rb") as source:
            info = os.fstat(source.fileno())
            check_regular(given, info.st_mode, status)
            check_size(given, info.st_size, limit, status)
            # Read to one byte past the limit: a file that grows meanwhile is still caught.
            data = source.read(-1 if limit is None else limit + 1)
            check_size(given, len(data), limit, status, read=True)
            return data


def check_size(given, size, limit, status, read=False):
    """size is the file's, or (read) as much of it as was read: one byte past the limit at most."""
    if limit is not None and size > limit:
        raise UserFileError(shown(given), f"{size} bytes{' or more' if read else ''}, more than the {limit} this "
                                          f"tool takes", status)


def check_regular(given, mode, status):
    if stat.S_ISDIR(mode):
        raise UserFileError(given, "is a directory", status)
    if not stat.S_ISREG(mode):
        raise UserFileError(given, "not a regular file", status)


def read_text(given, status=EXIT_REFUSED):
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


def _roles(paths, role, keep_stdin=False):
    """(role, path) for each path named; a bare path takes the default role."""
    return [item if isinstance(item, tuple) else (role, item) for item in paths
            if (item[1] if isinstance(item, tuple) else item) not in ((None,) if keep_stdin else (None, STDIN))]


def _replaces_stdin(output):
    """Whether output is the regular file standard input reads: it is an input of every tool."""
    try:
        source, target = os.fstat(0), os.stat(output)
    except (OSError, ValueError):
        return False
    return stat.S_ISREG(source.st_mode) and (source.st_dev, source.st_ino) == (target.st_dev, target.st_ino)


def check_outputs(inputs, outputs, status=EXIT_REFUSED):
    """Before anything is read: no output is an input, standard input or another output, and each
    can be written where it is (an existing directory, not a directory, pipe or device itself, not
    "-": no tool that checks its outputs here writes one to stdout). Each path is a bare path or
    (its role, path): the role names it in a refusal."""
    inputs, outputs = _roles(inputs, "input"), _roles(outputs, "output", keep_stdin=True)
    for index, (role, output) in enumerate(outputs):
        if output == STDIN:
            raise UserFileError(output, f"the {role} cannot be standard output: name a file", status)
        if output.endswith(os.sep) or os.path.isdir(output):
            raise UserFileError(output, f"the {role} is a directory", status)
        if _replaces_stdin(output):
            raise UserFileError(output, f"the {role} would replace standard input", status)
        for other_role, other in inputs + outputs[:index]:
            if _same(output, other):
                raise UserFileError(output, f"the {role} would replace the {other_role} {other}", status)
        if os.path.lexists(output) and not os.path.isfile(output):
            raise UserFileError(output, f"the {role} exists and is not a regular file", status)
        directory = os.path.dirname(os.path.abspath(output))
        if not os.path.isdir(directory):
            raise UserFileError(output, f"the {role}'s directory does not exist (no such directory "
                                        f"{os.path.dirname(output) or '.'})", status)


def write_files(files, status=EXIT_REFUSED):
    """Every (given path, data) written whole, each through a temporary beside its target (the
    target of a link, if it is one); none is renamed into place until all are written."""
    targets = {os.path.realpath(given): given for given, _ in files}
    try:
        write_all([(os.path.realpath(given), data) for given, data in files])
    except OSError as error:
        raise UserFileError(targets.get(error.filename, files[0][0]), (error.strerror or str(error)).lower(),
                            status) from None


def write_bytes(given, data, status=EXIT_REFUSED):
    write_files([(given, data)], status)


def one_line(text):
    """Text as one printable line: a newline or control character a name holds is shown by its code
    in hexadecimal, as \\xNN, \\uNNNN or \\UNNNNNNNN, whose length says where the code ends."""
    def shown(c):
        code = ord(c)
        return f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}" if code < 0x10000 else f"\\U{code:08x}"
    return "".join(c if c.isprintable() else shown(c) for c in str(text))


def tools_version():
    """The version the tools are released with: the module's, from the source tree they belong to
    (Config/Version.txt), or from the release bundle that carries them (BUILDINFO's first line)."""
    package = os.path.dirname(os.path.abspath(__file__))
    for path, field in ((os.path.join(package, "..", "..", "..", "Config", "Version.txt"), 0),
                        (os.path.join(package, "..", "..", "BUILDINFO"), 1)):
        try:
            with open(path, encoding="utf-8") as source:
                words = source.readline().split()
        except (OSError, UnicodeError):
            continue
        if len(words) > field:
            return words[field]
    return "unknown"


class ArgumentParser(argparse.ArgumentParser):
    """A wrong command line in one line too, with the usage status; --help and --version in every
    tool; an empty value is a wrong command line, never taken as no value."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.add_argument("--version", action="version", version=f"{self.prog} {tools_version()}")

    def parse_known_args(self, args=None, namespace=None):
        parsed, rest = super().parse_known_args(args, namespace)
        for action in self._actions:
            value = getattr(parsed, action.dest, None) if action.dest is not argparse.SUPPRESS else None
            values = value if isinstance(value, list) else [value]
            if any(each == "" for each in values):
                name = "/".join(action.option_strings) or action.metavar or action.dest
                self.error(f"argument {name}: an empty value")
        return parsed, rest

    def error(self, message):
        print(one_line(f"{self.prog}: {message} (see --help)"), file=sys.stderr)
        sys.exit(EXIT_USAGE)


def run(main, argv=None, tool=None):
    """Runs main(argv) and answers a UserFileError in its one line, after "tool: " if one is named.
    Anything else that escapes is a fault of the tool itself: one line too, and EXIT_FAULT."""
    prefix = f"{tool}: " if tool else ""
    try:
        return main(sys.argv[1:] if argv is None else argv)
    except UserFileError as error:
        print(one_line(f"{prefix}{error.given}: {error.message}"), file=sys.stderr)
        return error.status
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except Exception as error:  # the last guard
        print(one_line(f"{prefix}internal fault: {type(error).__name__}: {error}"), file=sys.stderr)
        return EXIT_FAULT
