#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs a DXE driver image into a PI firmware file of type DRIVER: a DXE dependency section,
the PE32 section (the image, byte for byte), a user-interface section and a version section.

  make-ffs.py --image X.efi --guid GUID --name NAME --version-file FILE --depex TRUE|FALSE|GUID...
              --output X.ffs
"""
import os
import sys

import jorvfw.pi as pi
from jorvfw.pe import check_boot_service_driver
from jorvfw.userfiles import (ArgumentParser, UserFileError, check_outputs, faults_of, read_bytes, read_text, run,
                              write_bytes)

EXIT_STATUS = ("exit status: 0 written; 1 an input refused, in one line on stderr naming it and the fault, "
               "with nothing written; 2 a wrong command line; 3 a fault of the tool itself")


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


def checked_guid(given, text):
    try:
        pi.guid_bytes(text)
    except ValueError:
        raise UserFileError(given, "not a GUID (as 4ED981AD-E89B-4EE4-ABCE-7D388F107E2A)") from None
    return text


def guid_of(given):
    """A GUID given as text, or as the name of a file holding it."""
    return checked_guid(given, read_text(given).strip() if os.path.isfile(given) else given)


def main(argv):
    parser = ArgumentParser(prog="make-ffs.py", description=__doc__.splitlines()[0], epilog=EXIT_STATUS)
    parser.add_argument("--image", required=True, help="the driver image, an x64 PE32+ EFI boot-service driver")
    parser.add_argument("--guid", required=True, help="the file's GUID, or a file holding it")
    parser.add_argument("--name", required=True, help="the user-interface name")
    parser.add_argument("--version-file", required=True, help="a file holding the version text")
    parser.add_argument("--depex", required=True, nargs="+", help="TRUE, FALSE, or the protocol GUIDs it needs")
    parser.add_argument("--output", required=True, help="the firmware file to write")
    args = parser.parse_args(argv)
    guid_file = args.guid if os.path.isfile(args.guid) else None
    check_outputs([args.image, args.version_file, guid_file], [args.output])
    image = read_bytes(args.image)
    with faults_of(args.image):
        check_boot_service_driver(image)
    version = read_text(args.version_file).strip()
    guid = guid_of(args.guid)
    for term in args.depex:
        if term not in ("TRUE", "FALSE"):
            checked_guid(term, term)
    if len(args.depex) > 1 and ("TRUE" in args.depex or "FALSE" in args.depex):
        raise UserFileError(" ".join(args.depex), "TRUE or FALSE stands alone in a dependency expression")
    with faults_of(args.image):
        data = driver_file(image, guid, args.name, version, depex_bytes(args.depex))
    write_bytes(args.output, data)
    return 0


if __name__ == "__main__":
    sys.exit(run(main))
