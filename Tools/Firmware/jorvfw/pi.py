# SPDX-License-Identifier: MIT
"""PI firmware structures: firmware volumes, firmware files and their sections, read and written.

Every structure is checked as it is read: a bad size, checksum, signature or compressed stream
raises ImageError with one line that says what and where. Reading is bounded: volumes and
encapsulations nest at most MAX_NESTING deep, everything an image decompresses to shares one
budget (Limits), and the parse is linear in the image (views into the data, never a copy of the
rest of a volume per file).
"""
import lzma
import re
import struct
import uuid


class ImageError(Exception):
    pass


# A GUID as people paste it: 8-4-4-4-12 hexadecimal digits or the 32 alone, in any case, bare, in
# braces or after urn:uuid:.
GUID_FORM = re.compile(r"(?:\{(?P<braced>[^{}]*)\}|(?i:urn:uuid:)(?P<urn>.*)|(?P<bare>.*))", re.ASCII | re.DOTALL)
GUID_DIGITS = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}|[0-9A-Fa-f]{32}",
                         re.ASCII)
GUID_EXPECTED = ("not a GUID (8-4-4-4-12 hexadecimal digits, as 4ED981AD-E89B-4EE4-ABCE-7D388F107E2A, or the 32 "
                 "digits alone, bare, in braces or after urn:uuid:)")


def parse_guid(text):
    """The GUID text names, as the tools print GUIDs (8-4-4-4-12, upper case); ValueError if none."""
    form = GUID_FORM.fullmatch(text)
    digits = next(part for part in form.group("braced", "urn", "bare") if part is not None)
    if not GUID_DIGITS.fullmatch(digits):
        raise ValueError(GUID_EXPECTED)
    return str(uuid.UUID(digits)).upper()


def guid_bytes(text):
    return uuid.UUID(parse_guid(text)).bytes_le


def guid_text(data):
    return str(uuid.UUID(bytes_le=bytes(data))).upper()


def align(value, boundary):
    return (value + boundary - 1) & ~(boundary - 1)


def sum8(data):
    return sum(data) & 0xFF


def sum16(data):
    return sum(struct.unpack_from(f"<{len(data) // 2}H", data)) & 0xFFFF


# --- Bounds -------------------------------------------------------------------------------------
MAX_NESTING = 8                      # volumes and GUID-defined sections, one inside the other
MIN_DECOMPRESSED_BUDGET = 64 << 20   # what any image may decompress to...
DECOMPRESSED_PER_IMAGE_BYTE = 16     # ...or this many times its own size, when that is more...
MAX_DECOMPRESSED_BUDGET = 512 << 20  # ...but never more than this


class Limits:
    """What one image may still decompress to, shared by every compressed section in it."""

    def __init__(self, image_length):
        self.budget = min(MAX_DECOMPRESSED_BUDGET,
                          max(MIN_DECOMPRESSED_BUDGET, DECOMPRESSED_PER_IMAGE_BYTE * image_length))

    def take(self, size, where):
        if size > self.budget:
            raise ImageError(f"{where}: the LZMA section would expand to {size:#x} bytes, more than "
                             f"the {self.budget:#x} left for an image of this size")
        self.budget -= size


def check_depth(depth, where):
    if depth > MAX_NESTING:
        raise ImageError(f"{where}: volumes and sections nested deeper than {MAX_NESTING} levels")


# --- Firmware volumes ---------------------------------------------------------------------------
FV_SIGNATURE = b"_FVH"
FV_SIGNATURE_OFFSET = 40                         # after the zero vector, the GUID and the length
FV_HEADER = struct.Struct("<16s16sQ4sIHHHBB")   # up to the block map
FV_BLOCK = struct.Struct("<II")
FV_ERASE_POLARITY = 0x00000800
FV_ALIGNMENT_SHIFT, FV_ALIGNMENT_MASK = 16, 0x1F   # the volume's own alignment, as a power of two
FV_REVISION = 2                                  # the header revision of the PI specification
FV_EXT_HEADER_SIZE = 20                          # name GUID, then the extended header's size
FILE_SYSTEM_2 = guid_bytes("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
FILE_SYSTEM_3 = guid_bytes("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A")

# --- Firmware files -----------------------------------------------------------------------------
FILE_HEADER = struct.Struct("<16sBBBB3sB")      # name, header sum, data sum, type, attributes, size, state
FILE_HEADER2 = struct.Struct("<16sBBBB3sBQ")    # with the large-file size
FILE_STATE_OFFSET = 23
FILE_ATTRIB_LARGE = 0x01
FILE_ATTRIB_DATA_ALIGNMENT_2 = 0x02              # the large alignments, in volumes of the newer format
FILE_ATTRIB_FIXED = 0x04
FILE_ATTRIB_ALIGNMENT_SHIFT, FILE_ATTRIB_ALIGNMENT_MASK = 3, 0x38
FILE_ATTRIB_CHECKSUM = 0x40
FILE_FIXED_CHECKSUM = 0xAA
MAX_SMALL_FILE = 0xFFFFFF
# The data alignment the three alignment bits ask for, without and with DATA_ALIGNMENT_2.
FILE_ALIGNMENTS = (1, 16, 128, 512, 1 << 10, 4 << 10, 32 << 10, 64 << 10)
FILE_ALIGNMENTS_2 = (128 << 10, 256 << 10, 512 << 10, 1 << 20, 2 << 20, 4 << 20, 8 << 20, 16 << 20)
# State bits as a fresh write leaves them (stored inverted when the erase polarity is 1).
FILE_HEADER_CONSTRUCTION, FILE_HEADER_VALID, FILE_DATA_VALID = 0x01, 0x02, 0x04
FILE_STATE_WRITTEN = FILE_HEADER_CONSTRUCTION | FILE_HEADER_VALID | FILE_DATA_VALID
FILE_DELETED, FILE_HEADER_INVALID = 0x10, 0x20

FILE_TYPE_RAW, FILE_TYPE_PEI_CORE, FILE_TYPE_DXE_CORE, FILE_TYPE_PEIM, FILE_TYPE_DRIVER = 0x01, 0x04, 0x05, 0x06, 0x07
FILE_TYPE_PAD = 0xF0
# Each file type's name as the PI specification writes it, and in words for messages.
FILE_TYPE_NAMES = {0x01: ("RAW", "raw"), 0x02: ("FREEFORM", "freeform"), 0x03: ("SECURITY_CORE", "SEC core"),
                   0x04: ("PEI_CORE", "PEI core"), 0x05: ("DXE_CORE", "DXE core"), 0x06: ("PEIM", "PEIM"),
                   0x07: ("DRIVER", "DXE driver"), 0x08: ("COMBINED_PEIM_DRIVER", "combined PEIM/driver"),
                   0x09: ("APPLICATION", "application"), 0x0A: ("MM", "MM"),
                   0x0B: ("FIRMWARE_VOLUME_IMAGE", "firmware volume image"), 0xF0: ("FFS_PAD", "pad")}
# Types whose data is a sequence of sections.
SECTIONED_FILE_TYPES = set(range(0x02, 0x10))

# --- Sections -----------------------------------------------------------------------------------
SECTION_COMPRESSION, SECTION_GUID_DEFINED, SECTION_DISPOSABLE = 0x01, 0x02, 0x03
SECTION_PE32, SECTION_DXE_DEPEX, SECTION_VERSION, SECTION_USER_INTERFACE = 0x10, 0x13, 0x14, 0x15
SECTION_FIRMWARE_VOLUME_IMAGE, SECTION_FREEFORM_SUBTYPE_GUID, SECTION_RAW = 0x17, 0x18, 0x19
SECTION_NAMES = {
    SECTION_COMPRESSION: "compression", SECTION_GUID_DEFINED: "GUID-defined", SECTION_DISPOSABLE: "disposable",
    SECTION_PE32: "PE32", 0x11: "PIC", 0x12: "TE", SECTION_DXE_DEPEX: "DXE dependency",
    SECTION_VERSION: "version", SECTION_USER_INTERFACE: "user interface", 0x16: "16-bit compatibility",
    SECTION_FIRMWARE_VOLUME_IMAGE: "firmware volume image", SECTION_FREEFORM_SUBTYPE_GUID: "freeform subtype GUID",
    SECTION_RAW: "raw", 0x1B: "PEI dependency", 0x1C: "MM dependency",
}
GUIDED_HEADER = struct.Struct("<16sHH")          # definition GUID, data offset, attributes
LZMA_SECTION_GUID = guid_bytes("EE4E5898-3914-4259-9D6E-DC7BD79403CF")
LZMA_HEADER = struct.Struct("<BIQ")              # properties, dictionary size, uncompressed size
LZMA_HEADER_SIZE = LZMA_HEADER.size
LZMA_UNKNOWN_SIZE = 0xFFFFFFFFFFFFFFFF
LZMA_MIN_DICTIONARY = 1 << 12                    # the least the encoder and decoder take
LZMA_MAX_PROPERTIES = 9 * 5 * 5                  # lc < 9, lp < 5, pb < 5
LZMA_MAX_LC_PLUS_LP = 4

# --- Dependency expressions ---------------------------------------------------------------------
DEPEX_BEFORE, DEPEX_AFTER = 0x00, 0x01
DEPEX_PUSH, DEPEX_AND, DEPEX_OR, DEPEX_NOT = 0x02, 0x03, 0x04, 0x05
DEPEX_TRUE, DEPEX_FALSE, DEPEX_END, DEPEX_SOR = 0x06, 0x07, 0x08, 0x09


def file_state(polarity):
    return (~FILE_STATE_WRITTEN & 0xFF) if polarity else FILE_STATE_WRITTEN


def ucs2_text(data):
    """A UCS-2 string up to its terminator, whatever its bytes: never raises."""
    data = bytes(data[:len(data) & ~1])
    text = data.decode("utf-16-le", errors="replace")
    return text.split("\0", 1)[0]


# --- Sections -----------------------------------------------------------------------------------
class Section:
    """One section. For an LZMA GUID-defined section, children are the sections it decompresses
    to; for a firmware-volume image, volume is the volume it holds."""

    def __init__(self, data, where, limits=None, depth=1):
        limits = limits or Limits(len(data))
        self.where = where
        if len(data) < 4:
            raise ImageError(f"{where}: section header cut short")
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
        self._bytes = None
        if self.type == SECTION_GUID_DEFINED:
            self._read_guided(limits, depth)
        elif self.type == SECTION_FIRMWARE_VOLUME_IMAGE:
            self.volume = Volume(memoryview(self.raw)[self.header_size:], f"{where}, volume", limits, depth + 1)

    @property
    def body(self):
        return self.raw[self.header_size:]

    @property
    def name(self):
        return SECTION_NAMES.get(self.type)

    def _read_guided(self, limits, depth):
        if len(self.raw) < self.header_size + GUIDED_HEADER.size:
            raise ImageError(f"{self.where}: GUID-defined section header cut short")
        guid, offset, attributes = GUIDED_HEADER.unpack_from(self.raw, self.header_size)
        if offset < self.header_size + GUIDED_HEADER.size or offset > len(self.raw):
            raise ImageError(f"{self.where}: GUID-defined section data offset {offset:#x} is out of bounds")
        self.guided = (guid, offset, attributes)
        if guid == LZMA_SECTION_GUID:
            check_depth(depth + 1, self.where)
            self.lzma_header = self.raw[offset:offset + LZMA_HEADER_SIZE]
            content = lzma_decompress(memoryview(self.raw)[offset:], self.where, limits)
            self.children = read_sections(content, f"{self.where}, decompressed", limits, depth + 1)

    def to_bytes(self):
        if not self.dirty:
            return self.raw
        if self._bytes is None:
            self._bytes = self._rebuild()
        return self._bytes

    def _rebuild(self):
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


def section_bytes(kind, body):
    """A section of this type around body, with the extended size when it needs one."""
    size = 4 + len(body)
    if size < 0xFFFFFF:
        return size.to_bytes(3, "little") + bytes([kind]) + body
    return b"\xff\xff\xff" + bytes([kind]) + struct.pack("<I", size + 4) + body


def read_sections(data, where, limits=None, depth=1):
    limits = limits or Limits(len(data))
    data = memoryview(data)
    sections, offset = [], 0
    while offset < len(data):
        if len(data) - offset < 4:
            raise ImageError(f"{where}: {len(data) - offset} stray bytes after the last section")
        section = Section(data[offset:], f"{where}, section at {offset:#x}", limits, depth)
        sections.append(section)
        offset = align(offset + len(section.raw), 4)
    return sections


def write_sections(sections):
    out = bytearray()
    for section in sections:
        out += b"\0" * (align(len(out), 4) - len(out))
        out += section.to_bytes()
    return bytes(out)


def lzma_filter(properties, dictionary, size):
    """The LZMA1 filter of a stream's header, its dictionary no larger than the stream can use."""
    if properties >= LZMA_MAX_PROPERTIES:
        raise ImageError(f"bad LZMA properties byte {properties:#04x}")
    lc, rest = properties % 9, properties // 9
    lp, pb = rest % 5, rest // 5
    if lc + lp > LZMA_MAX_LC_PLUS_LP:
        raise ImageError(f"LZMA properties lc={lc} lp={lp} exceed lc+lp={LZMA_MAX_LC_PLUS_LP}")
    # Nothing further back than the whole content is ever referenced.
    usable = max(LZMA_MIN_DICTIONARY, min(dictionary, size))
    return {"id": lzma.FILTER_LZMA1, "dict_size": usable, "lc": lc, "lp": lp, "pb": pb}


def lzma_decompress(stream, where, limits=None):
    limits = limits or Limits(len(stream))
    if len(stream) < LZMA_HEADER_SIZE:
        raise ImageError(f"{where}: LZMA stream cut short")
    properties, dictionary, size = LZMA_HEADER.unpack_from(stream)
    if size == LZMA_UNKNOWN_SIZE:
        # The firmware's decompressor needs the size: an unknown one hangs it.
        raise ImageError(f"{where}: the LZMA header lacks the uncompressed size")
    try:
        usable = lzma_filter(properties, dictionary, size)
    except ImageError as error:
        raise ImageError(f"{where}: {error}") from None
    limits.take(size, where)
    header = LZMA_HEADER.pack(properties, usable["dict_size"], size)
    try:
        decompressor = lzma.LZMADecompressor(format=lzma.FORMAT_ALONE)
        content = decompressor.decompress(header + bytes(stream[LZMA_HEADER_SIZE:]), max_length=size)
    except lzma.LZMAError as error:
        raise ImageError(f"{where}: the LZMA section does not decompress ({error})") from None
    if len(content) != size:
        raise ImageError(f"{where}: the LZMA section gives {len(content):#x} bytes, its header says {size:#x}")
    return content


def lzma_compress(content, header):
    """LZMA with the properties of the stream it replaces, and the real size in its header: the
    firmware's decompressor needs the size (an unknown size hangs it) and ignores the end marker."""
    properties, dictionary = header[0], struct.unpack_from("<I", header, 1)[0]
    stream = lzma.compress(content, format=lzma.FORMAT_ALONE,
                           filters=[lzma_filter(properties, dictionary, len(content))])
    return stream[:5] + struct.pack("<Q", len(content)) + stream[LZMA_HEADER_SIZE:]


# --- Firmware files -----------------------------------------------------------------------------
class FirmwareFile:
    def __init__(self, data, where, polarity, limits=None, depth=1, large_allowed=True):
        self._where = where      # text, or (volume, offset) spelt out only when needed
        if len(data) < FILE_HEADER.size:
            raise ImageError(f"{self.where}: file header cut short")
        name, header_sum, data_sum, kind, attributes, size, state = FILE_HEADER.unpack_from(data)
        size = int.from_bytes(size, "little")
        header_size = FILE_HEADER.size
        if attributes & FILE_ATTRIB_LARGE:
            if not large_allowed:
                raise ImageError(f"{self.where}: file {guid_text(name)} has a large-file header, which a volume "
                                 f"of the older file system does not allow")
            if len(data) < FILE_HEADER2.size:
                raise ImageError(f"{self.where}: large-file header cut short")
            size = FILE_HEADER2.unpack_from(data)[7]
            header_size = FILE_HEADER2.size
        if size < header_size or size > len(data):
            raise ImageError(f"{self.where}: file size {size:#x} does not fit the {len(data):#x} bytes left")
        self.name, self.type, self.attributes, self.state = bytes(name), kind, attributes, state
        self.header_size, self.raw, self.polarity = header_size, bytes(data[:size]), polarity
        # The file checksum and the state take no part in the header's checksum.
        if (sum(self.raw[:header_size]) - data_sum - state) & 0xFF:
            raise ImageError(f"{self.where}: file {guid_text(name)} has a bad header checksum")
        if attributes & FILE_ATTRIB_CHECKSUM:
            if sum8(memoryview(self.raw)[header_size:]) + data_sum & 0xFF:
                raise ImageError(f"{self.where}: file {guid_text(name)} has a bad data checksum")
        elif data_sum != FILE_FIXED_CHECKSUM:
            raise ImageError(f"{self.where}: file {guid_text(name)} has data checksum {data_sum:#04x} "
                             f"without the checksum attribute (expected {FILE_FIXED_CHECKSUM:#04x})")
        stored = state ^ 0xFF if polarity else state
        if stored & (FILE_DELETED | FILE_HEADER_INVALID) == 0 and stored & FILE_STATE_WRITTEN != FILE_STATE_WRITTEN:
            raise ImageError(f"{self.where}: file {guid_text(name)} was never completely written (state {state:#04x})")
        self.deleted = bool(stored & (FILE_DELETED | FILE_HEADER_INVALID))
        self.sections = None
        self.dirty = False
        self._bytes = None
        if kind in SECTIONED_FILE_TYPES and not self.deleted:
            self.sections = read_sections(memoryview(self.raw)[header_size:], f"{self.where}, file {guid_text(name)}",
                                          limits or Limits(len(data)), depth)

    @property
    def where(self):
        if isinstance(self._where, tuple):
            volume, offset = self._where
            self._where = f"{volume}, file at {offset:#x}"
        return self._where

    @property
    def guid(self):
        return guid_text(self.name)

    @property
    def alignment(self):
        """The alignment the file's data asks for, from its attributes."""
        index = (self.attributes & FILE_ATTRIB_ALIGNMENT_MASK) >> FILE_ATTRIB_ALIGNMENT_SHIFT
        table = FILE_ALIGNMENTS_2 if self.attributes & FILE_ATTRIB_DATA_ALIGNMENT_2 else FILE_ALIGNMENTS
        return table[index]

    def to_bytes(self):
        if not self.dirty:
            return self.raw
        if self._bytes is None:
            self._bytes = file_bytes(self.name, self.type, self.attributes, write_sections(self.sections),
                                     self.polarity)
        return self._bytes

    def section_of_type(self, kind):
        found = [section for section in self.sections or () if section.type == kind]
        return found[0] if len(found) == 1 else None

    def text_of(self, kind, skip=0):
        """The string of a user-interface or version section, or None when the file has none."""
        section = self.section_of_type(kind)
        return None if section is None else ucs2_text(section.body[skip:])

    @property
    def ui_name(self):
        return self.text_of(SECTION_USER_INTERFACE)

    @property
    def version(self):
        return self.text_of(SECTION_VERSION, skip=2)   # after the build number


def file_bytes(name, kind, attributes, data, polarity):
    """A complete file: header, then data, both checksums set, the state of a fresh write."""
    size = FILE_HEADER.size + len(data)
    if size > MAX_SMALL_FILE:
        raise ImageError(f"a file of {size:#x} bytes needs a large-file header")
    attributes &= ~FILE_ATTRIB_LARGE    # the header written is the 24-byte one
    data_sum = (-sum8(data)) & 0xFF if attributes & FILE_ATTRIB_CHECKSUM else FILE_FIXED_CHECKSUM
    header = bytearray(FILE_HEADER.pack(name, 0, 0, kind, attributes, size.to_bytes(3, "little"), 0))
    header[16] = (-sum8(header)) & 0xFF
    header[17] = data_sum
    header[FILE_STATE_OFFSET] = file_state(polarity)
    return bytes(header) + data


def pad_file(size, polarity):
    """A pad file that fills exactly size bytes (at least a header's)."""
    erased = b"\xff" if polarity else b"\0"
    return FirmwareFile(file_bytes(b"\xff" * 16, FILE_TYPE_PAD, 0, erased * (size - FILE_HEADER.size), polarity),
                        "pad file", polarity)


# --- Firmware volumes ---------------------------------------------------------------------------
class Volume:
    def __init__(self, data, where, limits=None, depth=1):
        limits = limits or Limits(len(data))
        check_depth(depth, where)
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
        self.revision = revision
        self.alignment = 1 << ((attributes >> FV_ALIGNMENT_SHIFT) & FV_ALIGNMENT_MASK)
        self.polarity = 1 if attributes & FV_ERASE_POLARITY else 0
        self.erased = 0xFF if self.polarity else 0x00
        self.name = None
        self.files = []          # (offset, FirmwareFile)
        self.dirty = False
        self.file_system = guid_text(file_system)
        self.known_file_system = file_system in (FILE_SYSTEM_2, FILE_SYSTEM_3)
        self.large_files = file_system == FILE_SYSTEM_3
        self.files_start = header_length
        self.free_start = None
        if ext_offset:
            if ext_offset < header_length or ext_offset + FV_EXT_HEADER_SIZE > length:
                raise ImageError(f"{where}: the extended header offset {ext_offset:#x} is out of bounds")
            ext_size = struct.unpack_from("<I", self.raw, ext_offset + 16)[0]
            if ext_size < FV_EXT_HEADER_SIZE or ext_offset + ext_size > length:
                raise ImageError(f"{where}: the extended header size {ext_size:#x} is out of bounds")
            self.name = guid_text(self.raw[ext_offset:ext_offset + 16])
            self.files_start = ext_offset + ext_size
        if self.known_file_system:
            self._read_files(limits, depth)

    def _read_files(self, limits, depth):
        raw, view, files = self.raw, memoryview(self.raw), self.files
        offset = align(self.files_start, 8)
        empty = bytes([self.erased]) * FILE_HEADER.size
        while offset + FILE_HEADER.size <= self.length and not raw.startswith(empty, offset):
            entry = FirmwareFile(view[offset:], (self.where, offset), self.polarity, limits, depth, self.large_files)
            files.append((offset, entry))
            offset = (offset + len(entry.raw) + 7) & ~7
        self.free_start = min(offset, self.length)
        if self.raw.count(self.erased, self.free_start) != self.length - self.free_start:
            raise ImageError(f"{self.where}: the free space from {self.free_start:#x} holds data")

    @property
    def used(self):
        return self.free_start

    def to_bytes(self):
        """The volume with every file at its offset. A file that changed its size may neither reach
        the next file nor leave a gap no pad file fills: either would move what follows it."""
        if not self.dirty:
            return self.raw
        out = bytearray(self.raw[:align(self.files_start, 8)])
        previous = None
        for offset, entry in self.files:
            gap = offset - len(out)
            if gap < 0:
                raise ImageError(f"{self.where}: file {previous.guid} would grow into file {entry.guid} at "
                                 f"{offset:#x}, moving it: no room in the volume")
            if 0 < gap < FILE_HEADER.size:
                raise ImageError(f"{self.where}: file {previous.guid} would shrink by {gap:#x} bytes, too few "
                                 f"for a pad file before file {entry.guid}")
            if gap:
                out += pad_file(gap, self.polarity).raw
            out += entry.to_bytes()
            if len(out) > self.length:
                raise ImageError(f"{self.where}: no room in the volume for file {entry.guid}")
            out += bytes([self.erased]) * (align(len(out), 8) - len(out))
            previous = entry
        if len(out) > self.length:
            raise ImageError(f"{self.where}: no room in the volume ({len(out) - self.length:#x} bytes short)")
        out += bytes([self.erased]) * (self.length - len(out))
        return bytes(out)


def has_volume_at(data, offset):
    """Whether a volume header's signature stands where a volume at offset has it."""
    at = offset + FV_SIGNATURE_OFFSET
    return data[at:at + len(FV_SIGNATURE)] == FV_SIGNATURE


def read_image(data):
    """The volumes of a flash image, one after the other from offset 0."""
    limits = Limits(len(data))
    view = memoryview(data)
    volumes, offset = [], 0
    while offset < len(data) and has_volume_at(view, offset):
        volume = Volume(view[offset:], f"volume at {offset:#x}", limits)
        volumes.append((offset, volume))
        offset += volume.length
    if not volumes:
        raise ImageError("not a firmware image: no firmware volume at offset 0")
    return volumes
