# SPDX-License-Identifier: MIT
"""Output files appear whole or not at all: written beside their targets, then renamed."""
import contextlib
import os
import stat
import tempfile

# The temporary's name: short, so that any name the file system takes for the target fits it too.
TEMPORARY_PREFIX = ".tmp-"


def _mode_for(path):
    """A replaced file keeps its permissions; a new one gets what the umask leaves of 0666."""
    try:
        info = os.stat(path)
        if stat.S_ISREG(info.st_mode):
            return stat.S_IMODE(info.st_mode)
    except OSError:
        pass
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def write_all(files):
    """Writes every (path, data); none is renamed into place until all are written, and no
    temporary is left whatever fails. An OSError names in its filename the target it failed on."""
    temporaries, path = [], None
    try:
        for path, data in files:
            handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=TEMPORARY_PREFIX)
            temporaries.append((temporary, path))
            with os.fdopen(handle, "wb") as out:
                os.fchmod(out.fileno(), _mode_for(path))
                out.write(data)
        while temporaries:
            temporary, path = temporaries[0]
            os.replace(temporary, path)
            temporaries.pop(0)
    except OSError as error:
        error.filename, error.filename2 = path, None
        raise
    finally:
        for temporary, _ in temporaries:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
