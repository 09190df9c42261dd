#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs a DXE driver image into a PI firmware file of type DRIVER: a DXE dependency section,
the PE32 section (the image, byte for byte), a user-interface section and a version section.

  make-ffs.py --image X.efi --guid GUID --name NAME --version-file FILE --depex TRUE|FALSE|GUID...
              --output X.ffs
"""
import argparse
import os
import sys

import jorvfw.pi as pi
from jorvfw.driver_check import check_boot_service_driver
from jorvfw.atomic import write_atomically


def depex_bytes(terms):
    """TRUE, FALSE, or protocol GUIDs that must all be installed, as the expression's opcodes."""
    if terms in (["TRUE"], ["FALSE"]):
        return bytes([pi.DEPEX_TRUE if terms == ["TRUE"] else pi.DEPEX_FALSE, pi.DEPEX_END])
    out = bytearray()
    for index, term in enumerate(terms):
        out += bytes([pi.DEPEX_PUSH]) + pi.guid_bytes(term)
        if index:
            out.append(pi.DEPEX_AND)
    return bytes(out + bytes([pi.DEPEX_END]))


def ucs2z(text):
    return (text + "\0").encode("utf-16-le")


def driver_file(image, guid, name, version, depex):
    sections = [
        pi.section_bytes(pi.SECTION_DXE_DEPEX, depex),
        pi.section_bytes(pi.SECTION_PE32, image),
        pi.section_bytes(pi.SECTION_USER_INTERFACE, ucs2z(name)),
        pi.section_bytes(pi.SECTION_VERSION, b"\0\0" + ucs2z(version)),   # build number 0, then the text
    ]
    data = bytearray()
    for section in sections:
        data += b"\0" * (pi.align(len(data), 4) - len(data)) + section
    return pi.file_bytes(pi.guid_bytes(guid), pi.FILE_TYPE_DRIVER, pi.FILE_ATTRIB_CHECKSUM, bytes(data), 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--image", required=True)
    parser.add_argument("--guid", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--version-file", required=True)
    parser.add_argument("--depex", required=True, nargs="+")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    try:
        image = open(args.image, "rb").read()
        check_boot_service_driver(image, args.image)
        version = open(args.version_file).read().strip()
        guid = open(args.guid).read().strip() if os.path.exists(args.guid) else args.guid
        write_atomically(args.output, driver_file(image, guid, args.name, version, depex_bytes(args.depex)))
    except (OSError, ValueError, pi.ImageError) as error:
        print(f"make-ffs: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
