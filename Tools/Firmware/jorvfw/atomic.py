# SPDX-License-Identifier: MIT
"""Output files appear whole or not at all: written beside their targets, then renamed."""
import contextlib
import os
import tempfile


def write_all(files):
    """Writes every (path, data); none is renamed into place until all are written, and no
    temporary is left whatever fails. An OSError names in its filename the target it failed on."""
    temporaries, path = [], None
    try:
        for path, data in files:
            handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".tmp-",
                                                 suffix="-" + os.path.basename(path))
            temporaries.append((temporary, path))
            with os.fdopen(handle, "wb") as out:
                out.write(data)
            os.chmod(temporary, 0o644)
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
