# SPDX-License-Identifier: MIT
"""PI firmware structures: firmware volumes, firmware files and their sections, read and written.

Every structure is checked as it is read: a bad size, checksum, signature or compressed stream
raises ImageError with one line that says what and where.
"""
import lzma
import struct
import uuid


class ImageError(Exception):
    pass


def guid_bytes(text):
    return uuid.UUID(text).bytes_le


def guid_text(data):
    return str(uuid.UUID(bytes_le=bytes(data))).upper()


def align(value, boundary):
    return (value + boundary - 1) & ~(boundary - 1)


def sum8(data):
    return sum(data) & 0xFF


def sum16(data):
    return sum(struct.unpack_from(f"<{len(data) // 2}H", data)) & 0xFFFF


# --- Firmware volumes ---------------------------------------------------------------------------
FV_SIGNATURE = b"_FVH"
FV_HEADER = struct.Struct("<16s16sQ4sIHHHBB")   # up to the block map
FV_BLOCK = struct.Struct("<II")
FV_ERASE_POLARITY = 0x00000800
FILE_SYSTEM_2 = guid_bytes("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FILE_SYSTEM_3 = guid_bytes("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A")

# --- Firmware files -----------------------------------------------------------------------------
FILE_HEADER = struct.Struct("<16sBBBB3sB")      # name, header sum, data sum, type, attributes, size, state
FILE_HEADER2 = struct.Struct("<16sBBBB3sBQ")    # with the large-file size
FILE_ATTRIB_LARGE = 0x01
FILE_ATTRIB_CHECKSUM = 0x40
FILE_FIXED_CHECKSUM = 0xAA
# State bits as a fresh write leaves them (stored inverted when the erase polarity is 1).
FILE_HEADER_CONSTRUCTION, FILE_HEADER_VALID, FILE_DATA_VALID = 0x01, 0x02, 0x04
FILE_STATE_WRITTEN = FILE_HEADER_CONSTRUCTION | FILE_HEADER_VALID | FILE_DATA_VALID
FILE_DELETED, FILE_HEADER_INVALID = 0x10, 0x20

FILE_TYPE_RAW, FILE_TYPE_DXE_CORE, FILE_TYPE_DRIVER = 0x01, 0x05, 0x07
FILE_TYPE_PAD = 0xF0
# Types whose data is a sequence of sections.
SECTIONED_FILE_TYPES = set(range(0x02, 0x10))

# --- Sections -----------------------------------------------------------------------------------
SECTION_COMPRESSION, SECTION_GUID_DEFINED = 0x01, 0x02
SECTION_PE32, SECTION_DXE_DEPEX, SECTION_VERSION, SECTION_USER_INTERFACE = 0x10, 0x13, 0x14, 0x15
SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
GUIDED_HEADER = struct.Struct("<16sHH")          # definition GUID, data offset, attributes
LZMA_SECTION_GUID = guid_bytes("EE4E5898-3914-4259-9D6E-DC7BD79403CF")
LZMA_HEADER_SIZE = 13                            # properties, dictionary size, uncompressed size

# --- Dependency expressions ---------------------------------------------------------------------
DEPEX_PUSH, DEPEX_AND, DEPEX_OR, DEPEX_NOT = 0x02, 0x03, 0x04, 0x05
DEPEX_TRUE, DEPEX_FALSE, DEPEX_END = 0x06, 0x07, 0x08


def file_state(polarity):
    return (~FILE_STATE_WRITTEN & 0xFF) if polarity else FILE_STATE_WRITTEN


# --- Sections -----------------------------------------------------------------------------------
class Section:
    """One section. For an LZMA GUID-defined section, children are the sections it decompresses
    to; for a firmware-volume image, volume is the volume it holds."""

    def __init__(self, data, where):
        self.raw = bytes(data)
        self.where = where
        self.type = data[3]
        size = int.from_bytes(data[0:3], "little")
        self.header_size = 4
        if size == 0xFFFFFF:
            if len(data) < 8:
                raise ImageError(f"{where}: section header cut short")
            size = struct.unpack_from("<I", data, 4)[0]
            self.header_size = 8
        if size < self.header_size or size > len(data):
            raise ImageError(f"{where}: section size {size:#x} does not fit its {len(data):#x} bytes")
        self.raw = bytes(data[:size])
        self.children = None
        self.volume = None
        self.guided = None
        self.dirty = False
        if self.type == SECTION_GUID_DEFINED:
            self._read_guided()
        elif self.type == SECTION_FIRMWARE_VOLUME_IMAGE:
            self.volume = Volume(self.body, f"{where}, volume")

    @property
    def body(self):
        return self.raw[self.header_size:]

    def _read_guided(self):
        body = self.body
        if len(body) < GUIDED_HEADER.size:
            raise ImageError(f"{self.where}: GUID-defined section header cut short")
        guid, offset, attributes = GUIDED_HEADER.unpack_from(body)
        if offset < self.header_size + GUIDED_HEADER.size or offset > len(self.raw):
            raise ImageError(f"{self.where}: GUID-defined section data offset {offset:#x} is out of bounds")
        self.guided = (guid, offset, attributes)
        if guid == LZMA_SECTION_GUID:
            self.lzma_header = self.raw[offset:offset + LZMA_HEADER_SIZE]
            content = lzma_decompress(self.raw[offset:], self.where)
            self.children = read_sections(content, f"{self.where}, decompressed")

    def to_bytes(self):
        if not self.dirty:
            return self.raw
        if self.children is not None:
            guid, offset, attributes = self.guided
            stream = lzma_compress(write_sections(self.children), self.lzma_header)
            extra = self.raw[self.header_size + GUIDED_HEADER.size:offset]
            # The data offset counts from the section's start, so it follows the header's size.
            size = 4 + GUIDED_HEADER.size + len(extra) + len(stream)
            header_size = 4 if size < 0xFFFFFF else 8
            guided = GUIDED_HEADER.pack(guid, offset - self.header_size + header_size, attributes)
            return section_bytes(self.type, guided + extra + stream)
        if self.volume is not None:
            return section_bytes(self.type, self.volume.to_bytes())
        return self.raw

    def nodes(self):
        yield self
        for child in self.children or ():
            yield from child.nodes()
        if self.volume is not None:
            yield from self.volume.nodes()


def section_bytes(kind, body):
    """A section of this type around body, with the extended size when it needs one."""
    size = 4 + len(body)
    if size < 0xFFFFFF:
        return size.to_bytes(3, "little") + bytes([kind]) + body
    return b"\xff\xff\xff" + bytes([kind]) + struct.pack("<I", size + 4) + body


def read_sections(data, where):
    sections, offset = [], 0
    while offset < len(data):
        if len(data) - offset < 4:
            raise ImageError(f"{where}: {len(data) - offset} stray bytes after the last section")
        section = Section(data[offset:], f"{where}, section at {offset:#x}")
        sections.append(section)
        offset = align(offset + len(section.raw), 4)
    return sections


def write_sections(sections):
    out = bytearray()
    for section in sections:
        out += b"\0" * (align(len(out), 4) - len(out))
        out += section.to_bytes()
    return bytes(out)


def lzma_decompress(stream, where):
    if len(stream) < LZMA_HEADER_SIZE:
        raise ImageError(f"{where}: LZMA stream cut short")
    size = struct.unpack_from("<Q", stream, 5)[0]
    try:
        decompressor = lzma.LZMADecompressor(format=lzma.FORMAT_ALONE)
        content = decompressor.decompress(bytes(stream))
    except lzma.LZMAError as error:
        raise ImageError(f"{where}: the LZMA section does not decompress ({error})") from None
    if size != 0xFFFFFFFFFFFFFFFF and len(content) != size:
        raise ImageError(f"{where}: the LZMA section gives {len(content):#x} bytes, its header says {size:#x}")
    return content


def lzma_compress(content, header):
    """LZMA with the properties of the stream it replaces, and the real size in its header: the
    firmware's decompressor needs the size (an unknown size hangs it) and ignores the end marker."""
    properties, dictionary = header[0], struct.unpack_from("<I", header, 1)[0]
    lc, rest = properties % 9, properties // 9
    lp, pb = rest % 5, rest // 5
    stream = lzma.compress(content, format=lzma.FORMAT_ALONE, filters=[
        {"id": lzma.FILTER_LZMA1, "dict_size": dictionary, "lc": lc, "lp": lp, "pb": pb}])
    return stream[:5] + struct.pack("<Q", len(content)) + stream[LZMA_HEADER_SIZE:]


# --- Firmware files -----------------------------------------------------------------------------
class FirmwareFile:
    def __init__(self, data, where, polarity):
        self.where = where
        if len(data) < FILE_HEADER.size:
            raise ImageError(f"{where}: file header cut short")
        name, header_sum, data_sum, kind, attributes, size, state = FILE_HEADER.unpack_from(data)
        size = int.from_bytes(size, "little")
        header_size = FILE_HEADER.size
        if attributes & FILE_ATTRIB_LARGE:
            if len(data) < FILE_HEADER2.size:
                raise ImageError(f"{where}: large-file header cut short")
            size = FILE_HEADER2.unpack_from(data)[7]
            header_size = FILE_HEADER2.size
        if size < header_size or size > len(data):
            raise ImageError(f"{where}: file size {size:#x} does not fit the {len(data):#x} bytes left")
        self.name, self.type, self.attributes, self.state = name, kind, attributes, state
        self.header_size, self.raw, self.polarity = header_size, bytes(data[:size]), polarity
        header = bytearray(self.raw[:header_size])
        header[17] = header[23] = 0     # the file checksum and state take no part
        if sum8(header) != 0:
            raise ImageError(f"{where}: file {guid_text(name)} has a bad header checksum")
        if attributes & FILE_ATTRIB_CHECKSUM:
            if sum8(self.raw[header_size:]) + data_sum & 0xFF:
                raise ImageError(f"{where}: file {guid_text(name)} has a bad data checksum")
        elif data_sum != FILE_FIXED_CHECKSUM:
            raise ImageError(f"{where}: file {guid_text(name)} has data checksum {data_sum:#04x} "
                             f"without the checksum attribute (expected {FILE_FIXED_CHECKSUM:#04x})")
        stored = state ^ 0xFF if polarity else state
        if stored & (FILE_DELETED | FILE_HEADER_INVALID) == 0 and stored & FILE_STATE_WRITTEN != FILE_STATE_WRITTEN:
            raise ImageError(f"{where}: file {guid_text(name)} was never completely written (state {state:#04x})")
        self.deleted = bool(stored & (FILE_DELETED | FILE_HEADER_INVALID))
        self.sections = None
        self.dirty = False
        if kind in SECTIONED_FILE_TYPES and not self.deleted:
            self.sections = read_sections(self.raw[header_size:], f"{where}, file {guid_text(name)}")

    @property
    def guid(self):
        return guid_text(self.name)

    def to_bytes(self):
        if not self.dirty:
            return self.raw
        return file_bytes(self.name, self.type, self.attributes, write_sections(self.sections), self.polarity)

    def nodes(self):
        yield self
        for section in self.sections or ():
            yield from section.nodes()

    def section_of_type(self, kind):
        found = [section for section in self.sections or () if section.type == kind]
        return found[0] if len(found) == 1 else None


def file_bytes(name, kind, attributes, data, polarity):
    """A complete file: header, then data, both checksums set, the state of a fresh write."""
    size = FILE_HEADER.size + len(data)
    if size > 0xFFFFFF:
        raise ImageError(f"a file of {size:#x} bytes needs a large-file header")
    attributes &= ~FILE_ATTRIB_LARGE    # the header written is the 24-byte one
    data_sum = (-sum8(data)) & 0xFF if attributes & FILE_ATTRIB_CHECKSUM else FILE_FIXED_CHECKSUM
    header = bytearray(FILE_HEADER.pack(name, 0, 0, kind, attributes, size.to_bytes(3, "little"), 0))
    header[16] = (-sum8(header)) & 0xFF
    header[17] = data_sum
    header[23] = file_state(polarity)
    return bytes(header) + data


# --- Firmware volumes ---------------------------------------------------------------------------
class Volume:
    def __init__(self, data, where):
        self.where = where
        if len(data) < FV_HEADER.size + 2 * FV_BLOCK.size:
            raise ImageError(f"{where}: too short for a firmware volume header")
        (_, file_system, length, signature, attributes, header_length, _, ext_offset, _,
         revision) = FV_HEADER.unpack_from(data)
        if signature != FV_SIGNATURE:
            raise ImageError(f"{where}: no firmware volume signature")
        if length > len(data) or header_length > length or header_length < FV_HEADER.size + 2 * FV_BLOCK.size:
            raise ImageError(f"{where}: volume length {length:#x} or header length {header_length:#x} out of bounds")
        if header_length % 2 or sum16(data[:header_length]) != 0:
            raise ImageError(f"{where}: the volume header checksum is bad")
        blocks, offset = 0, FV_HEADER.size
        while True:
            if offset + FV_BLOCK.size > header_length:
                raise ImageError(f"{where}: the volume block map has no end")
            count, block = FV_BLOCK.unpack_from(data, offset)
            offset += FV_BLOCK.size
            if count == 0 and block == 0:
                break
            blocks += count * block
        if blocks != length:
            raise ImageError(f"{where}: the block map covers {blocks:#x} bytes, the volume is {length:#x}")
        self.raw = bytes(data[:length])
        self.length = length
        self.attributes = attributes
        self.polarity = 1 if attributes & FV_ERASE_POLARITY else 0
        self.erased = 0xFF if self.polarity else 0x00
        self.name = None
        self.files = []          # (offset, FirmwareFile)
        self.dirty = False
        self.known_file_system = file_system in (FILE_SYSTEM_2, FILE_SYSTEM_3)
        self.files_start = header_length
        if ext_offset:
            if ext_offset < header_length or ext_offset + 20 > length:
                raise ImageError(f"{where}: the extended header offset {ext_offset:#x} is out of bounds")
            ext_size = struct.unpack_from("<I", data, ext_offset + 16)[0]
            if ext_size < 20 or ext_offset + ext_size > length:
                raise ImageError(f"{where}: the extended header size {ext_size:#x} is out of bounds")
            self.name = guid_text(data[ext_offset:ext_offset + 16])
            self.files_start = ext_offset + ext_size
        if self.known_file_system:
            self._read_files()

    def _read_files(self):
        offset = align(self.files_start, 8)
        empty = bytes([self.erased]) * FILE_HEADER.size
        while offset + FILE_HEADER.size <= self.length:
            if self.raw[offset:offset + FILE_HEADER.size] == empty:
                break
            entry = FirmwareFile(self.raw[offset:], f"{self.where}, file at {offset:#x}", self.polarity)
            self.files.append((offset, entry))
            offset = align(offset + len(entry.raw), 8)
        self.free_start = min(offset, self.length)
        stray = self.raw[self.free_start:].strip(bytes([self.erased]))
        if stray:
            raise ImageError(f"{self.where}: the free space from {self.free_start:#x} holds data")

    @property
    def used(self):
        return self.free_start

    def to_bytes(self):
        if not self.dirty:
            return self.raw
        out = bytearray(self.raw[:align(self.files_start, 8)])
        for offset, entry in self.files:
            out += bytes([self.erased]) * (offset - len(out))
            out += entry.to_bytes()
            if align(len(out), 8) > self.length:
                raise ImageError(f"{self.where}: no room in the volume for file {entry.guid}")
            out += bytes([self.erased]) * (align(len(out), 8) - len(out))
        out += bytes([self.erased]) * (self.length - len(out))
        return bytes(out)

    def nodes(self):
        yield self
        for _, entry in self.files:
            yield from entry.nodes()

    def relayout(self):
        """Each file where it was, or right after the one before if that one grew into it."""
        placed, end = [], align(self.files_start, 8)
        for offset, entry in self.files:
            start = max(offset, end) if offset is not None else end
            if start != offset and offset is not None:
                raise ImageError(f"{self.where}: file {self.files[len(placed) - 1][1].guid} grew into "
                                 f"file {entry.guid}: no room in the volume")
            placed.append((start, entry))
            end = align(start + len(entry.to_bytes()), 8)
        if end > self.length:
            raise ImageError(f"{self.where}: no room in the volume ({end - self.length:#x} bytes short)")
        self.files = placed
        self.free_start = end
        self.dirty = True


def read_image(data):
    """The volumes of a flash image, one after the other from offset 0."""
    volumes, offset = [], 0
    while offset < len(data) and data[offset + 40:offset + 44] == FV_SIGNATURE:
        volume = Volume(data[offset:], f"volume at {offset:#x}")
        volumes.append((offset, volume))
        offset += volume.length
    if not volumes:
        raise ImageError("not a firmware image: no firmware volume at offset 0")
    return volumes
