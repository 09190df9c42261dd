# SPDX-License-Identifier: MIT
"""PE32+ images as the UEFI loader and our tools read them: the DOS header's pointer, the COFF
header, the optional header with its data directory, and the section table.

Everything is checked as it is read, so a caller never meets a short read: every header lies
inside the file, SizeOfHeaders covers them and ends inside the file, and every section's raw data
lies inside the file. A fault raises ImageError with a line that says what is wrong."""
import collections
import struct

from jorvfw.pi import ImageError


class Layout:
    """A little-endian header as a table of (field, struct code): offsets, reads and writes by name."""

    def __init__(self, name, fields):
        self.codes = "<" + "".join(code for _, code in fields)
        self.size = struct.calcsize(self.codes)
        self.record = collections.namedtuple(name, [field for field, _ in fields])
        self.offsets, offset = {}, 0
        for field, code in fields:
            self.offsets[field] = offset
            offset += struct.calcsize("<" + code)
        self.field_codes = dict(fields)

    def read(self, data, at):
        return self.record._make(struct.unpack_from(self.codes, data, at))

    def pack(self, *values):
        return struct.pack(self.codes, *values)

    def write(self, buffer, at, field, value):
        struct.pack_into("<" + self.field_codes[field], buffer, at + self.offsets[field], value)


DOS_HEADER = Layout("DosHeader", [("e_magic", "2s"), ("e_cblp", "H"), ("rest", "56s"), ("e_lfanew", "I")])
PE_SIGNATURE = b"PE\0\0"
COFF_HEADER = Layout("CoffHeader", [
    ("machine", "H"), ("number_of_sections", "H"), ("time_date_stamp", "I"), ("pointer_to_symbol_table", "I"),
    ("number_of_symbols", "I"), ("size_of_optional_header", "H"), ("characteristics", "H")])
# The PE32+ optional header up to its data directory.
OPTIONAL_HEADER = Layout("OptionalHeader", [
    ("magic", "H"), ("major_linker_version", "B"), ("minor_linker_version", "B"), ("size_of_code", "I"),
    ("size_of_initialized_data", "I"), ("size_of_uninitialized_data", "I"), ("address_of_entry_point", "I"),
    ("base_of_code", "I"), ("image_base", "Q"), ("section_alignment", "I"), ("file_alignment", "I"),
    ("major_operating_system_version", "H"), ("minor_operating_system_version", "H"),
    ("major_image_version", "H"), ("minor_image_version", "H"), ("major_subsystem_version", "H"),
    ("minor_subsystem_version", "H"), ("win32_version_value", "I"), ("size_of_image", "I"),
    ("size_of_headers", "I"), ("checksum", "I"), ("subsystem", "H"), ("dll_characteristics", "H"),
    ("size_of_stack_reserve", "Q"), ("size_of_stack_commit", "Q"), ("size_of_heap_reserve", "Q"),
    ("size_of_heap_commit", "Q"), ("loader_flags", "I"), ("number_of_rva_and_sizes", "I")])
DIRECTORY_ENTRY = Layout("DirectoryEntry", [("rva", "I"), ("size", "I")])
SECTION_HEADER = Layout("SectionHeader", [
    ("name", "8s"), ("virtual_size", "I"), ("virtual_address", "I"), ("size_of_raw_data", "I"),
    ("pointer_to_raw_data", "I"), ("pointer_to_relocations", "I"), ("pointer_to_linenumbers", "I"),
    ("number_of_relocations", "H"), ("number_of_linenumbers", "H"), ("characteristics", "I")])
SYMBOL_RECORD_SIZE = 18  # the COFF string table follows the symbol records
RELOCATION_BLOCK = Layout("RelocationBlock", [("page_rva", "I"), ("block_size", "I")])
RELOCATION_ENTRY_SIZE = 2  # type in the top 4 bits, offset in the page in the low 12
RELOCATION_ABSOLUTE, RELOCATION_DIR64 = 0, 10

PE32_PLUS_MAGIC = 0x20B
MACHINE_X64 = 0x8664
SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11
# No PE image file is larger: its file offsets and sizes are 32-bit, and the tools keep to the half
# that a signed offset reaches.
MAX_IMAGE_FILE = 1 << 31
SECTION_CODE = 0x20
CERTIFICATE_DIRECTORY = 4
BASE_RELOCATION_DIRECTORY = 5
DEBUG_DIRECTORY = 6


class Section:
    """One section header, its place in the file and in the image."""

    def __init__(self, image, index, header_offset, header, name):
        self.image, self.index, self.header_offset, self.header, self.name = image, index, header_offset, header, name
        self.rva = header.virtual_address
        self.size = header.virtual_size
        self.raw_size = header.size_of_raw_data
        self.raw_offset = header.pointer_to_raw_data
        self.code = bool(header.characteristics & SECTION_CODE)

    @property
    def data(self):
        """The section's bytes as the file holds them."""
        return self.image.data[self.raw_offset:self.raw_offset + self.raw_size] if self.raw_size else b""

    @property
    def contents(self):
        """The section's bytes as loaded: its raw data cut to its size, the rest zero-filled."""
        contents = self.data[:self.size]
        return contents + bytes(self.size - len(contents))


class PeImage:
    def __init__(self, data):
        self.data = data = bytes(data)
        if len(data) < DOS_HEADER.size or data[:2] != b"MZ":
            raise ImageError("not a PE image (no MZ header)")
        self.pe_offset = DOS_HEADER.read(data, 0).e_lfanew
        self.coff_offset = self.pe_offset + len(PE_SIGNATURE)
        self.optional_offset = self.coff_offset + COFF_HEADER.size
        if self.optional_offset > len(data) or data[self.pe_offset:self.coff_offset] != PE_SIGNATURE:
            raise ImageError("not a PE image (no PE header)")
        self.coff = COFF_HEADER.read(data, self.coff_offset)
        self.optional_size = self.coff.size_of_optional_header
        if self.optional_size < 2 or self.optional_offset + self.optional_size > len(data):
            raise ImageError(f"the optional header ({self.optional_size} bytes) does not fit the file")
        magic, = struct.unpack_from("<H", data, self.optional_offset)
        if magic != PE32_PLUS_MAGIC:
            raise ImageError(f"not a PE32+ image (optional header magic {magic:#x})")
        if self.optional_size < OPTIONAL_HEADER.size:
            raise ImageError(f"the optional header is {self.optional_size} bytes, shorter than a PE32+ one")
        self.optional = OPTIONAL_HEADER.read(data, self.optional_offset)
        count = self.optional.number_of_rva_and_sizes
        if OPTIONAL_HEADER.size + DIRECTORY_ENTRY.size * count > self.optional_size:
            raise ImageError(f"{count} data directory entries do not fit the optional header")
        directory = self.optional_offset + OPTIONAL_HEADER.size
        self.directories = [tuple(DIRECTORY_ENTRY.read(data, directory + DIRECTORY_ENTRY.size * index))
                            for index in range(count)]

        self.section_table_offset = self.optional_offset + self.optional_size
        self.headers_end = self.section_table_offset + SECTION_HEADER.size * self.coff.number_of_sections
        if self.headers_end > len(data):
            raise ImageError(f"the table of {self.coff.number_of_sections} sections runs past the end of the file")
        if not self.headers_end <= self.optional.size_of_headers <= len(data):
            raise ImageError(f"SizeOfHeaders {self.optional.size_of_headers:#x} does not cover the headers "
                             f"({self.headers_end:#x} bytes) within the file ({len(data):#x} bytes)")
        self.sections = [self._section(index) for index in range(self.coff.number_of_sections)]

        self.machine = self.coff.machine
        self.subsystem = self.optional.subsystem
        self.entry_point = self.optional.address_of_entry_point
        self.image_base = self.optional.image_base
        self.version = (self.optional.major_image_version, self.optional.minor_image_version)
        self.size_of_image = self.optional.size_of_image
        self.size_of_headers = self.optional.size_of_headers

    def _section(self, index):
        at = self.section_table_offset + SECTION_HEADER.size * index
        header = SECTION_HEADER.read(self.data, at)
        name = self._section_name(index, header.name.rstrip(b"\0"))
        if header.size_of_raw_data and header.pointer_to_raw_data + header.size_of_raw_data > len(self.data):
            raise ImageError(f"section {name}: its raw data ({header.size_of_raw_data:#x} bytes at "
                             f"{header.pointer_to_raw_data:#x}) runs past the end of the file")
        return Section(self, index, at, header, name)

    def _section_name(self, index, raw):
        if raw.startswith(b"/") and self.coff.pointer_to_symbol_table:
            # A long name lives in the COFF string table, after the symbol records.
            strings = self.coff.pointer_to_symbol_table + SYMBOL_RECORD_SIZE * self.coff.number_of_symbols
            end = -1
            if raw[1:].isdigit():
                start = strings + int(raw[1:])
                end = self.data.find(b"\0", start) if start < len(self.data) else -1
            if end < 0:
                raise ImageError(f"section {index + 1}: its long name {raw.decode('ascii', 'replace')} is not in "
                                 "the string table")
            raw = self.data[start:end]
        try:
            return raw.decode("ascii")
        except UnicodeDecodeError:
            raise ImageError(f"section {index + 1}: its name is not ASCII text") from None

    def section_at(self, rva):
        for section in self.sections:
            if section.rva <= rva < section.rva + section.size:
                return section
        return None

    def debug_directory(self):
        """RVA and size of the debug directory, (0, 0) when there is none."""
        return self.directories[DEBUG_DIRECTORY] if len(self.directories) > DEBUG_DIRECTORY else (0, 0)


def read_pe(path):
    with open(path, "rb") as source:
        return PeImage(source.read())


def check_loadable(pe):
    """What a loader needs to place the image: sections in address order, apart, inside SizeOfImage
    and apart in the file; the entry point in code; every data directory inside one section's data
    in the file; and relocation blocks it can apply."""
    end = pe.size_of_headers
    for section in pe.sections:
        if section.rva < end:
            raise ImageError(f"section {section.name} at RVA {section.rva:#x} overlaps the headers or the "
                             "section before it")
        end = section.rva + (section.size or section.raw_size)
        if end > pe.size_of_image:
            raise ImageError(f"section {section.name} ends at RVA {end:#x}, past SizeOfImage {pe.size_of_image:#x}")
    end = pe.size_of_headers
    for section in sorted((each for each in pe.sections if each.raw_size), key=lambda each: each.raw_offset):
        if section.raw_offset < end:
            raise ImageError(f"section {section.name}'s raw data at {section.raw_offset:#x} overlaps the headers or "
                             "other raw data")
        end = section.raw_offset + section.raw_size
    entry = pe.section_at(pe.entry_point)
    if entry is None or not entry.code:
        raise ImageError(f"the entry point at RVA {pe.entry_point:#x} is not in a code section")
    for index, (rva, size) in enumerate(pe.directories):
        if index == CERTIFICATE_DIRECTORY:
            if (rva or size) and rva + size > len(pe.data):
                raise ImageError("the certificate table runs past the end of the file")
            continue
        if not rva and not size:
            continue
        # Readers look an entry up by its RVA alone: one that names data must find it in the file.
        holder = pe.section_at(rva) if rva else None
        if holder is None or rva + size > holder.rva + min(holder.size or holder.raw_size, holder.raw_size):
            raise ImageError(f"data directory {index} (RVA {rva:#x}, {size:#x} bytes) is not inside one section's "
                             "data in the file")
    if len(pe.directories) > BASE_RELOCATION_DIRECTORY:
        check_relocations(pe, *pe.directories[BASE_RELOCATION_DIRECTORY])


def check_relocations(pe, rva, size):
    if not size:
        return
    holder = pe.section_at(rva)
    if holder is None or rva - holder.rva + size > min(holder.size or holder.raw_size, holder.raw_size):
        raise ImageError(f"the base relocations at RVA {rva:#x} are not in one section's data in the file")
    data = holder.data[rva - holder.rva:rva - holder.rva + size]
    offset = 0
    while offset < size:
        if size - offset < RELOCATION_BLOCK.size:
            raise ImageError(f"the base relocation block at RVA {rva + offset:#x} is cut short")
        block = RELOCATION_BLOCK.read(data, offset)
        if block.block_size < RELOCATION_BLOCK.size or block.block_size % RELOCATION_ENTRY_SIZE or \
                offset + block.block_size > size:
            raise ImageError(f"the base relocation block at RVA {rva + offset:#x} has a bad size "
                             f"({block.block_size:#x})")
        for at in range(offset + RELOCATION_BLOCK.size, offset + block.block_size, RELOCATION_ENTRY_SIZE):
            entry, = struct.unpack_from("<H", data, at)
            kind, target = entry >> 12, block.page_rva + (entry & 0xFFF)
            if kind == RELOCATION_ABSOLUTE:
                continue
            if kind != RELOCATION_DIR64:
                raise ImageError(f"base relocation of type {kind} at RVA {target:#x}: only DIR64 fits an x64 image")
            holder = pe.section_at(target)
            if holder is None or target + 8 > holder.rva + holder.size:
                raise ImageError(f"base relocation at RVA {target:#x} does not fix 8 bytes of one section")
        offset += block.block_size


def check_boot_service_driver(image, where=None):
    """That image is an x64 PE32+ EFI boot-service driver whose headers and sections lie in the file
    and that a loader can place; a fault's line starts with where, when given."""
    try:
        pe = PeImage(image)
        check_loadable(pe)
        if pe.machine != MACHINE_X64:
            raise ImageError(f"not an x64 image (machine {pe.machine:#x})")
        if pe.subsystem != SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER:
            raise ImageError(f"not an EFI boot-service driver (subsystem {pe.subsystem}, expected "
                             f"{SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER})")
    except ImageError as error:
        raise ImageError(f"{where}: {error}" if where else str(error)) from None
    return pe
