#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints what a driver image or firmware file says it is.

A PE32+ image (.efi): the image version its header carries, as MAJOR.MINOR, and nothing else: a
bare image holds no file GUID, name or build, which its firmware file carries. A firmware file
(.ffs), or with GUID the file of that GUID inside a firmware image (.fd): its identity, one
"key: value" a line (guid, type, name, version, build, commit, compiler, image version), "none"
for what the file does not carry.

usage: image-version.py FILE [GUID]
GUID as 8-4-4-4-12 hexadecimal digits or the 32 alone, in any case, bare, in braces or after
urn:uuid:. A file of 2 GiB or more (larger than a PE image can be) is refused before it is read. Exit status: 0 printed;
1 the file refused, in one line on stderr naming it; 2 a wrong command line; 3 a fault of the tool
itself.
"""
import sys

from jorvfw import pi
from jorvfw.identity import bare_file, describe, file_in_image
from jorvfw.pe import MAX_IMAGE_FILE, PeImage
from jorvfw.userfiles import EXIT_USAGE, ArgumentParser, UserFileError, faults_of, read_bytes, run


def main(argv):
    parser = ArgumentParser(prog="image-version.py", description=__doc__.splitlines()[0],
                            epilog=__doc__.strip().split("\n\n")[-1].split("\n", 1)[1])
    parser.add_argument("file", help="a PE32+ image, a firmware file, or a firmware image (with GUID)")
    parser.add_argument("guid", nargs="?", help="the GUID of the file to describe inside a firmware image")
    args = parser.parse_args(argv)
    data = read_bytes(args.file, limit=MAX_IMAGE_FILE)
    if data[:2] == b"MZ" and args.guid is None:
        with faults_of(args.file):
            major, minor = PeImage(data).version
        print(f"{major}.{minor}")
        return 0
    is_image = pi.has_volume_at(data, 0)
    guid = None
    if args.guid is not None:
        try:
            guid = pi.parse_guid(args.guid)
        except ValueError as error:
            raise UserFileError(args.guid, str(error), EXIT_USAGE) from None
        if not is_image:
            raise UserFileError(args.file, "not a firmware image (no firmware volume at offset 0): a GUID names a "
                                           "file inside one", 1)
    elif is_image:
        raise UserFileError(args.file, "a firmware image: name the file's GUID after it", EXIT_USAGE)
    with faults_of(args.file):
        entry = file_in_image(data, guid) if guid is not None else bare_file(data)
        lines = describe(entry)
    print("".join(f"{key}: {value}\n" for key, value in lines), end="")
    return 0


if __name__ == "__main__":
    sys.exit(run(main))
