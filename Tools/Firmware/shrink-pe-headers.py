#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Shortens the headers of a linked PE32+ image, in place: the DOS stub program goes, the data
directory ends with its last used entry, and the section bytes move up behind the shorter headers.

A UEFI loader reads only the DOS header's magic and its pointer to the PE header, and only the
data directories that the image holds. Nothing a loader maps changes: every section keeps its
address, size and bytes, so a linker map of the link still describes the shipped file.

usage: shrink-pe-headers.py IMAGE [OUTPUT]
Without OUTPUT the image is shortened in place. An image of 2 GiB or more is refused unread. Exit status: 0 written; 1 the image refused, in one
line on stderr naming it and the fault, with nothing written; 2 a wrong command line; 3 a fault of
the tool itself.
"""
import sys

from jorvfw.userfiles import ArgumentParser, check_outputs, faults_of, read_bytes, run, write_bytes
from jorvfw.pe import (CERTIFICATE_DIRECTORY, COFF_HEADER, DEBUG_DIRECTORY, DIRECTORY_ENTRY, DOS_HEADER,
                       MAX_IMAGE_FILE, OPTIONAL_HEADER, PE_SIGNATURE, SECTION_HEADER, ImageError, PeImage)


USAGE = __doc__.strip().split("\n\n")[-1]
MAX_FILE_ALIGNMENT = 0x10000


def _align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def shrink(image):
    """Returns the image with shortened headers; raises ImageError for anything it cannot keep."""
    data = bytes(image)
    pe = PeImage(data)
    directories = _kept_directories(pe)
    file_alignment = pe.optional.file_alignment
    dos, coff_header, optional_header, size_of_headers = _new_headers(data, pe, directories, file_alignment)
    sections, body = _laid_out_sections(data, pe, size_of_headers, file_alignment)
    headers = dos + PE_SIGNATURE + coff_header + optional_header + b"".join(sections)
    return bytes(headers + bytes(size_of_headers - len(headers)) + body)


def _kept_directories(pe):
    """The data directory without its empty tail, once the image is one whose headers can move."""
    if pe.coff.pointer_to_symbol_table != 0:
        raise ImageError("the image carries a COFF symbol table")
    if pe.optional.checksum != 0:
        raise ImageError("the image carries a checksum")
    directories = list(pe.directories)
    if pe.optional_size != OPTIONAL_HEADER.size + DIRECTORY_ENTRY.size * len(directories):
        raise ImageError("the optional header's size does not match its data directory")
    for index in (CERTIFICATE_DIRECTORY, DEBUG_DIRECTORY):
        if index < len(directories) and directories[index] != (0, 0):
            raise ImageError(f"data directory {index} holds file offsets")
    while directories and directories[-1] == (0, 0):
        directories.pop()
    file_alignment = pe.optional.file_alignment
    if file_alignment == 0 or file_alignment & (file_alignment - 1):
        raise ImageError("the file alignment is not a power of two")
    if file_alignment > MAX_FILE_ALIGNMENT:
        # The PE format's own bound; past it the padding alone could outgrow the 32-bit offsets.
        raise ImageError(f"the file alignment {file_alignment:#x} is larger than {MAX_FILE_ALIGNMENT:#x}")
    return directories


def _new_headers(data, pe, directories, file_alignment):
    """The new DOS, COFF and optional headers (with the directory), and the headers' aligned size."""
    dos = bytearray(data[:DOS_HEADER.size])
    DOS_HEADER.write(dos, 0, "e_cblp", DOS_HEADER.size)  # the DOS program is the header alone
    DOS_HEADER.write(dos, 0, "e_lfanew", DOS_HEADER.size)
    coff_header = bytearray(data[pe.coff_offset:pe.optional_offset])
    COFF_HEADER.write(coff_header, 0, "size_of_optional_header",
                      OPTIONAL_HEADER.size + DIRECTORY_ENTRY.size * len(directories))
    optional_header = bytearray(data[pe.optional_offset:pe.optional_offset + OPTIONAL_HEADER.size])
    OPTIONAL_HEADER.write(optional_header, 0, "number_of_rva_and_sizes", len(directories))
    for entry in directories:
        optional_header += DIRECTORY_ENTRY.pack(*entry)
    headers_end = (DOS_HEADER.size + len(PE_SIGNATURE) + len(coff_header) + len(optional_header)
                   + SECTION_HEADER.size * len(pe.sections))
    size_of_headers = _align(headers_end, file_alignment)
    OPTIONAL_HEADER.write(optional_header, 0, "size_of_headers", size_of_headers)
    return dos, coff_header, optional_header, size_of_headers


def _laid_out_sections(data, pe, size_of_headers, file_alignment):
    """The section table and the section bytes in their file order, each at the next aligned
    offset after the new headers; the rest of the file must be nothing but alignment padding."""
    sections = [bytearray(data[section.header_offset:section.header_offset + SECTION_HEADER.size])
                for section in pe.sections]
    body = bytearray()
    covered = pe.size_of_headers
    if any(data[pe.headers_end:covered]):
        raise ImageError("SizeOfHeaders does not end the headers, or something lies behind them")
    for section in sorted(pe.sections, key=lambda each: each.raw_offset):
        header = sections[section.index]
        if section.raw_size == 0:
            SECTION_HEADER.write(header, 0, "pointer_to_raw_data", 0)
            continue
        start, size = section.raw_offset, section.raw_size
        if start < covered or any(data[covered:start]):
            raise ImageError("section data overlaps, or bytes lie between sections")
        body += bytes(_align(size_of_headers + len(body), file_alignment) - size_of_headers - len(body))
        SECTION_HEADER.write(header, 0, "pointer_to_raw_data", size_of_headers + len(body))
        body += data[start:start + size]
        covered = start + size
    if any(data[covered:]):
        raise ImageError("bytes follow the last section")
    if len(data) - covered >= file_alignment:
        # More zeros than alignment leaves are not padding: dropped without a word, they would be lost.
        raise ImageError(f"{len(data) - covered} zero bytes follow the last section, more than its alignment "
                         f"pads: the shortened image would drop them")
    return sections, body


def main(argv):
    parser = ArgumentParser(prog="shrink-pe-headers.py", description=__doc__.splitlines()[0],
                            epilog=USAGE.split("\n", 1)[1])
    parser.add_argument("image", help="the linked image")
    parser.add_argument("output", nargs="?", help="where the shortened image goes (default: the image itself)")
    args = parser.parse_args(argv)
    source = args.image
    if args.output is not None:
        # Shortening in place is the one-argument form; an output that is the input is a slip.
        check_outputs([source], [args.output])
    else:
        check_outputs([], [source])
    image = read_bytes(source, limit=MAX_IMAGE_FILE)
    with faults_of(source):
        shrunk = shrink(image)
    write_bytes(args.output or source, shrunk)
    return 0


if __name__ == "__main__":
    sys.exit(run(main))
