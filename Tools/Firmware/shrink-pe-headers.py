# SPDX-License-Identifier: MIT
"""Shortens the headers of a linked PE32+ image, in place: the DOS stub program goes, the data
directory ends with its last used entry, and the section bytes move up behind the shorter headers.

A UEFI loader reads only the DOS header's magic and its pointer to the PE header, and only the
data directories that the image holds. Nothing a loader maps changes: every section keeps its
address, size and bytes, so a linker map of the link still describes the shipped file.

usage: shrink-pe-headers.py IMAGE [OUTPUT]
"""
import struct
import sys

DOS_HEADER_SIZE = 64
DOS_LAST_PAGE_BYTES = 0x02  # e_cblp: bytes in the last 512-byte page of the DOS program
DOS_NEW_HEADER = 0x3C  # e_lfanew
PE_SIGNATURE = b"PE\0\0"
COFF_HEADER_SIZE = 20
PE32_PLUS_MAGIC = 0x20B
OPTIONAL_FIXED_SIZE = 112  # the PE32+ optional header up to its data directory
DIRECTORY_ENTRY_SIZE = 8
SECTION_HEADER_SIZE = 40

# Offsets within the COFF header and the PE32+ optional header.
COFF_NUMBER_OF_SECTIONS = 2
COFF_POINTER_TO_SYMBOL_TABLE = 8
COFF_SIZE_OF_OPTIONAL_HEADER = 16
OPT_MAGIC = 0
OPT_FILE_ALIGNMENT = 36
OPT_SIZE_OF_HEADERS = 60
OPT_CHECKSUM = 64
OPT_NUMBER_OF_RVA_AND_SIZES = 108

# Directories whose entries hold file offsets, which moving the sections would break.
CERTIFICATE_DIRECTORY = 4
DEBUG_DIRECTORY = 6

# Offsets within a section header.
SECTION_SIZE_OF_RAW_DATA = 16
SECTION_POINTER_TO_RAW_DATA = 20


class ImageError(Exception):
    pass


def _u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def _u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def _align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def shrink(image):
    """Returns the image with shortened headers; raises ImageError for anything it cannot keep."""
    data = bytes(image)
    if len(data) < DOS_HEADER_SIZE or data[:2] != b"MZ":
        raise ImageError("no DOS header")
    pe = _u32(data, DOS_NEW_HEADER)
    coff = pe + len(PE_SIGNATURE)
    optional = coff + COFF_HEADER_SIZE
    if optional + OPTIONAL_FIXED_SIZE > len(data) or data[pe:coff] != PE_SIGNATURE:
        raise ImageError("no PE header")
    if _u16(data, optional + OPT_MAGIC) != PE32_PLUS_MAGIC:
        raise ImageError("not a PE32+ image")
    if _u32(data, coff + COFF_POINTER_TO_SYMBOL_TABLE) != 0:
        raise ImageError("the image carries a COFF symbol table")
    if _u32(data, optional + OPT_CHECKSUM) != 0:
        raise ImageError("the image carries a checksum")

    directory_count = _u32(data, optional + OPT_NUMBER_OF_RVA_AND_SIZES)
    optional_size = _u16(data, coff + COFF_SIZE_OF_OPTIONAL_HEADER)
    if optional_size != OPTIONAL_FIXED_SIZE + DIRECTORY_ENTRY_SIZE * directory_count:
        raise ImageError("the optional header's size does not match its data directory")
    directories = [
        struct.unpack_from("<II", data, optional + OPTIONAL_FIXED_SIZE + DIRECTORY_ENTRY_SIZE * index)
        for index in range(directory_count)
    ]
    for index in (CERTIFICATE_DIRECTORY, DEBUG_DIRECTORY):
        if index < directory_count and directories[index] != (0, 0):
            raise ImageError(f"data directory {index} holds file offsets")
    while directories and directories[-1] == (0, 0):
        directories.pop()

    section_count = _u16(data, coff + COFF_NUMBER_OF_SECTIONS)
    table = optional + optional_size
    if table + SECTION_HEADER_SIZE * section_count > len(data):
        raise ImageError("the section table runs past the file")
    sections = [bytearray(data[table + SECTION_HEADER_SIZE * index:table + SECTION_HEADER_SIZE * (index + 1)])
                for index in range(section_count)]
    file_alignment = _u32(data, optional + OPT_FILE_ALIGNMENT)
    if file_alignment == 0 or file_alignment & (file_alignment - 1):
        raise ImageError("the file alignment is not a power of two")

    # The new headers: DOS header, PE signature, COFF header, optional header, section table.
    dos = bytearray(data[:DOS_HEADER_SIZE])
    struct.pack_into("<H", dos, DOS_LAST_PAGE_BYTES, DOS_HEADER_SIZE)
    struct.pack_into("<I", dos, DOS_NEW_HEADER, DOS_HEADER_SIZE)
    coff_header = bytearray(data[coff:optional])
    struct.pack_into("<H", coff_header, COFF_SIZE_OF_OPTIONAL_HEADER,
                     OPTIONAL_FIXED_SIZE + DIRECTORY_ENTRY_SIZE * len(directories))
    optional_header = bytearray(data[optional:optional + OPTIONAL_FIXED_SIZE])
    struct.pack_into("<I", optional_header, OPT_NUMBER_OF_RVA_AND_SIZES, len(directories))
    for rva, size in directories:
        optional_header += struct.pack("<II", rva, size)
    headers_end = (DOS_HEADER_SIZE + len(PE_SIGNATURE) + len(coff_header) + len(optional_header)
                   + SECTION_HEADER_SIZE * section_count)
    size_of_headers = _align(headers_end, file_alignment)
    struct.pack_into("<I", optional_header, OPT_SIZE_OF_HEADERS, size_of_headers)

    # Section bytes in their file order, each at the next aligned offset; the rest of the file
    # must be nothing but alignment padding.
    body = bytearray()
    covered = _u32(data, optional + OPT_SIZE_OF_HEADERS)
    table_end = table + SECTION_HEADER_SIZE * section_count
    if covered < table_end or covered > len(data) or any(data[table_end:covered]):
        raise ImageError("SizeOfHeaders does not end the headers, or something lies behind them")
    for header in sorted(sections, key=lambda each: _u32(each, SECTION_POINTER_TO_RAW_DATA)):
        size = _u32(header, SECTION_SIZE_OF_RAW_DATA)
        start = _u32(header, SECTION_POINTER_TO_RAW_DATA)
        if size == 0:
            struct.pack_into("<I", header, SECTION_POINTER_TO_RAW_DATA, 0)
            continue
        if start < covered or start + size > len(data) or any(data[covered:start]):
            raise ImageError("section data overlaps, or bytes lie between sections")
        body += bytes(_align(size_of_headers + len(body), file_alignment) - size_of_headers - len(body))
        struct.pack_into("<I", header, SECTION_POINTER_TO_RAW_DATA, size_of_headers + len(body))
        body += data[start:start + size]
        covered = start + size
    if any(data[covered:]):
        raise ImageError("bytes follow the last section")

    headers = dos + PE_SIGNATURE + coff_header + optional_header + b"".join(sections)
    return bytes(headers + bytes(size_of_headers - len(headers)) + body)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    source = argv[1]
    target = argv[2] if len(argv) == 3 else source
    with open(source, "rb") as file:
        image = file.read()
    try:
        shrunk = shrink(image)
    except ImageError as error:
        print(f"{source}: {error}", file=sys.stderr)
        return 1
    with open(target, "wb") as file:
        file.write(shrunk)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
