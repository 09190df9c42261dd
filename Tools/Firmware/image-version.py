#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints what a driver image or firmware file says it is.

A PE32+ image (.efi): the image version its header carries, as MAJOR.MINOR, and nothing else: a
bare image holds no file GUID, name or build, which its firmware file carries. A firmware file
(.ffs), or with GUID the file of that GUID inside a firmware image (.fd): its identity, one
"key: value" a line (guid, type, name, version, build, commit, image version), "none" for what
the file does not carry.

usage: image-version.py FILE [GUID]
Exit status: 0 printed; 1 the file refused, in one line on stderr naming it; 2 a wrong command line;
3 a fault of the tool itself.
"""
import sys
import uuid

from jorvfw.identity import bare_file, describe, file_in_image
from jorvfw.pe import PeImage
from jorvfw.userfiles import UserFileError, faults_of, read_bytes, run

FV_SIGNATURE_OFFSET = 40


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    data = read_bytes(argv[1])
    if data[:2] == b"MZ" and len(argv) == 2:
        with faults_of(argv[1]):
            major, minor = PeImage(data).version
        print(f"{major}.{minor}")
        return 0
    is_image = data[FV_SIGNATURE_OFFSET:FV_SIGNATURE_OFFSET + 4] == b"_FVH"
    if len(argv) == 3:
        try:
            uuid.UUID(argv[2])
        except ValueError:
            raise UserFileError(argv[2], "not a GUID (8-4-4-4-12 hexadecimal digits)", 2) from None
        if not is_image:
            raise UserFileError(argv[1], "not a firmware image (no firmware volume at offset 0): a GUID names a "
                                         "file inside one", 1)
    elif is_image:
        raise UserFileError(argv[1], "a firmware image: name the file's GUID after it", 2)
    with faults_of(argv[1]):
        entry = file_in_image(data, argv[2]) if len(argv) == 3 else bare_file(data)
        lines = describe(entry)
    print("".join(f"{key}: {value}\n" for key, value in lines), end="")
    return 0


if __name__ == "__main__":
    sys.exit(run(main, sys.argv))
