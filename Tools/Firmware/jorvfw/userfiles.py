# SPDX-License-Identifier: MIT
"""How a tool treats the files a user names. A fault in one is answered by one line on stderr,
"<what the user gave>: <what is wrong>", and the tool's documented exit status: never a traceback.
Inputs are only read, each to a bound. Outputs are checked against every input and every other
output (by the file each name opens) before anything is read, and are written whole or not at all.
The standard streams are files the user gave too: a closed one, or one that fails a write, is
answered in the same one line."""
import argparse
import contextlib
import errno
import io
import os
import stat
import sys

from jorvfw.atomic import write_all
from jorvfw.pi import ImageError

STDIN = "-"
# The bound of a read that names none: more than any text file a tool takes.
DEFAULT_LIMIT = 64 << 20
# The exit statuses every tool shares; a tool whose answer is itself a "no" (an address outside the
# image, an image over its budget) says so with 1 and takes 2 for bad input, as its usage states.
EXIT_REFUSED, EXIT_USAGE, EXIT_FAULT, EXIT_INTERRUPTED = 1, 2, 3, 130
# What one read asks for once the file's own size has been read: the file grew meanwhile.
READ_CHUNK = 1 << 20
STREAM_NAMES = {0: "<stdin>", 1: "<stdout>", 2: "<stderr>"}
_closed_streams = set()   # of the standard streams' descriptors, those the tool was started without
_written = []             # the outputs this run has written: a later failure says they stand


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
    except MemoryError:
        raise UserFileError(shown(given), "too large to hold in memory", status) from None
    except (ValueError, OverflowError, RecursionError) as error:
        raise UserFileError(shown(given), str(error) or type(error).__name__, status) from None


def read_bytes(given, status=EXIT_REFUSED, limit=None, holds="this tool takes"):
    """The bytes of a regular file (or of stdin for "-"), of at most limit bytes: as much is reserved
    as the file holds, never the limit. holds says whose limit it is in a refusal."""
    with faults_of(given, status):
        if given == STDIN:
            if 0 in _closed_streams or sys.stdin is None:
                raise UserFileError(shown(given), "standard input is closed", status)
            data = _read_to(sys.stdin.buffer, 0, limit)
            check_size(given, len(data), limit, status, holds, read=True)
            return data
        # Looked at before it is opened: opening a pipe would wait for a writer.
        check_regular(given, os.stat(given).st_mode, status)
        with open(given, "rb") as source:
            info = os.fstat(source.fileno())
            check_regular(given, info.st_mode, status)
            check_size(given, info.st_size, limit, status, holds)
            data = _read_to(source, info.st_size, limit)
            check_size(given, len(data), limit, status, holds, read=True)
            return data


def _read_to(source, expected, limit):
    """What source holds, to one byte past limit: a file that grows meanwhile is still caught. The
    first read asks for the size expected and one byte; later ones for a chunk at a time."""
    limit = DEFAULT_LIMIT if limit is None else limit
    chunks, total, want = [], 0, min(expected, limit) + 1 if expected else READ_CHUNK
    while total <= limit:
        chunk = source.read(min(want, limit + 1 - total))
        if not chunk:
            break
        chunks.append(chunk)
        total += len(chunk)
        want = READ_CHUNK
    return b"".join(chunks)


def check_size(given, size, limit, status, holds="this tool takes", read=False):
    """size is the file's, or (read) as much of it as was read: one byte past the limit at most."""
    limit = DEFAULT_LIMIT if limit is None else limit
    if size > limit:
        raise UserFileError(shown(given), f"{size} bytes{' or more' if read else ''}, more than the {limit} {holds}",
                            status)


def check_regular(given, mode, status):
    if stat.S_ISDIR(mode):
        raise UserFileError(given, "is a directory", status)
    if not stat.S_ISREG(mode):
        raise UserFileError(given, "not a regular file", status)


def read_text(given, status=EXIT_REFUSED, limit=None, holds="this tool takes"):
    with faults_of(given, status):
        return read_bytes(given, status, limit, holds).decode("utf-8")


def _opens(path):
    """What path opens, to compare names by: the file's device and inode when it exists, else its
    directory's and its own name. Two names compare equal when they open one file, through links,
    bind mounts, "x/." and ".." alike; two files that only share an inode number do not."""
    try:
        info = os.stat(path)
        return "file", info.st_dev, info.st_ino
    except OSError:
        pass
    directory, name = os.path.split(os.path.abspath(path))
    try:
        info = os.stat(directory)
    except OSError:
        return "name", os.path.realpath(path)
    return "new", info.st_dev, info.st_ino, name


def _same(first, second):
    return os.path.realpath(first) == os.path.realpath(second) or _opens(first) == _opens(second)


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
    "-": no tool that checks its outputs here writes one to stdout, and a name the file system
    refuses is found here, before any output is written). Each path is a bare path or (its role,
    path): the role names it in a refusal."""
    inputs, outputs = _roles(inputs, "input"), _roles(outputs, "output", keep_stdin=True)
    for index, (role, output) in enumerate(outputs):
        if output == STDIN:
            raise UserFileError(output, f"the {role} cannot be standard output: name a file", status)
        if output.endswith(os.sep) or os.path.basename(output) in (".", "..") or os.path.isdir(output):
            raise UserFileError(output, f"the {role} is a directory", status)
        try:
            os.lstat(output)
        except FileNotFoundError:
            pass
        except OSError as error:   # too long a name, a file where a directory should be, a loop
            raise UserFileError(output, f"the {role} cannot be written: {(error.strerror or str(error)).lower()}",
                                status) from None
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
    _written.extend(given for given, _ in files)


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
    (Driver/Config/Version.txt), or from the release bundle that carries them (BUILDINFO's first line)."""
    package = os.path.dirname(os.path.abspath(__file__))
    for path, field in ((os.path.join(package, "..", "..", "..", "Driver", "Config", "Version.txt"), 0),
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
        with contextlib.suppress(StreamError):
            print(one_line(f"{self.prog}: {message} (see --help)"), file=sys.stderr)
        sys.exit(EXIT_USAGE)


class StreamError(Exception):
    """A write to a standard stream failed: what the tool says can no longer reach its user there."""

    def __init__(self, number, error):
        super().__init__(STREAM_NAMES[number])
        self.number, self.error = number, error


class _Guarded(io.TextIOBase):
    """A standard stream whose failed write (a full disk, a closed pipe, a stream the tool was
    started without) is a StreamError: told apart from the failures of the files a tool opens."""

    def __init__(self, stream, number):
        super().__init__()
        self.stream, self.number = stream, number

    def writable(self):
        return True

    def write(self, text):
        try:
            if self.stream is None or self.number in _closed_streams:
                raise OSError(errno.EBADF, "closed")
            return self.stream.write(text)
        except OSError as error:
            _silence(self.stream)
            raise StreamError(self.number, error) from None

    def flush(self):
        try:
            if self.stream is not None and self.number not in _closed_streams:
                self.stream.flush()
        except OSError as error:
            _silence(self.stream)
            raise StreamError(self.number, error) from None


def _note_closed_streams():
    """A standard stream the tool was started without is marked closed, and its descriptor is held
    by the null device: no file the tool opens takes its number, and so its place."""
    _closed_streams.clear()
    for number in STREAM_NAMES:
        try:
            os.fstat(number)
        except OSError as error:
            if error.errno != errno.EBADF:
                continue
            _closed_streams.add(number)
            null = os.open(os.devnull, os.O_RDWR)
            if null != number:
                os.dup2(null, number)
                os.close(null)


def _silence(stream):
    """What is left in a stream that failed goes to the null device, not to a second complaint when
    the interpreter exits."""
    with contextlib.suppress(OSError, ValueError, AttributeError, io.UnsupportedOperation):
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, stream.fileno())
        os.close(null)


def _stream_failed(error, prefix, status):
    """The one line for a standard stream that failed, on stderr if that still takes it, and the
    status: a refusal's, even after the tool's work was done."""
    if error.number == 2:
        return status
    reason = "closed" if error.error.errno == errno.EBADF else (error.error.strerror or str(error.error)).lower()
    stands = ""
    if _written:
        one = len(_written) == 1
        stands = f"; {' and '.join(_written)} {'was' if one else 'were'} written and {'stands' if one else 'stand'}"
    try:
        print(one_line(f"{prefix}{error}: cannot write: {reason}{stands}"), file=sys.stderr, flush=True)
    except OSError:
        _silence(sys.stderr)
    return status


def _told(line, status):
    """line on stderr, and status whether stderr took it or not."""
    try:
        print(one_line(line), file=sys.stderr)
        sys.stderr.flush()
    except StreamError:
        pass
    return status


def run(main, argv=None, tool=None, status=EXIT_REFUSED):
    """Runs main(argv) and answers a UserFileError in its one line, after "tool: " if one is named.
    A standard stream that fails a write (--help's included) ends in one line too, and status, the
    tool's for a file it cannot use. Anything else that escapes is a fault of the tool itself: one
    line too, and EXIT_FAULT."""
    prefix = f"{tool}: " if tool else ""
    del _written[:]
    if argv is None:
        _note_closed_streams()
    saved = sys.stdout, sys.stderr
    sys.stdout, sys.stderr = _Guarded(saved[0], 1), _Guarded(saved[1], 2)
    try:
        try:
            try:
                code = main(sys.argv[1:] if argv is None else argv)
            except SystemExit as done:   # --help, --version and a wrong command line
                code = done.code if isinstance(done.code, int) else 0 if done.code is None else EXIT_USAGE
            sys.stdout.flush()
            return code
        except UserFileError as error:
            return _told(f"{prefix}{error.given}: {error.message}", error.status)
        except KeyboardInterrupt:
            return EXIT_INTERRUPTED
        except StreamError:
            raise
        except Exception as error:  # the last guard
            return _told(f"{prefix}internal fault: {type(error).__name__}: {error}", EXIT_FAULT)
    except StreamError as error:
        sys.stdout, sys.stderr = saved
        return _stream_failed(error, prefix, status)
    finally:
        sys.stdout, sys.stderr = saved
