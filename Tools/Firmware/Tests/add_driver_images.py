# SPDX-License-Identifier: MIT
"""Images and driver files crafted to hold one fault each, on top of the test builders."""
import struct

from builders import (COMPRESSED_FILE, FILE_TYPE_VOLUME_IMAGE, OUTER_VOLUME, dxe_volume,
                      lzma_section, make_ffs, pe_image, pei_volume, pi, raw_file, volume)

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
DXE_CORE_GUID = "D6A2CB7F-6A18-4E2F-B43B-9920A733700A"
NEXT_FILE = "5A5A5A5A-1111-2222-3333-444444444444"
LZMA_PROPERTIES = b"\x5d\x00\x00\x10\x00"


def fix_volume_checksum(data, offset=0):
    """The volume header at offset, its checksum made right again."""
    data = bytearray(data)
    header_length = struct.unpack_from("<H", data, offset + 48)[0]
    struct.pack_into("<H", data, offset + 50, 0)
    struct.pack_into("<H", data, offset + 50, (-pi.sum16(data[offset:offset + header_length])) & 0xFFFF)
    return bytes(data)


def with_file_system(data, guid_bytes, offset=0):
    data = bytearray(data)
    data[offset + 16:offset + 32] = guid_bytes
    return fix_volume_checksum(data, offset)


def with_volume_alignment(data, shift, offset=0):
    data = bytearray(data)
    attributes = struct.unpack_from("<I", data, offset + 44)[0]
    attributes = attributes & ~(pi.FV_ALIGNMENT_MASK << pi.FV_ALIGNMENT_SHIFT) | shift << pi.FV_ALIGNMENT_SHIFT
    struct.pack_into("<I", data, offset + 44, attributes)
    return fix_volume_checksum(data, offset)


def refile(ffs, kind=None, attributes=None, data=None):
    """The driver's file with another type, attributes or data, its checksums made right."""
    entry = pi.FirmwareFile(ffs, "test file", 1)
    return pi.file_bytes(entry.name, entry.type if kind is None else kind,
                         entry.attributes if attributes is None else attributes,
                         entry.raw[entry.header_size:] if data is None else data, 1)


def large_header(ffs):
    """The same file behind the 32-byte large-file header."""
    entry = pi.FirmwareFile(ffs, "test file", 1)
    body = entry.raw[entry.header_size:]
    header = bytearray(pi.FILE_HEADER2.pack(entry.name, 0, entry.raw[17], entry.type,
                                            entry.attributes | pi.FILE_ATTRIB_LARGE, b"\0\0\0", 0,
                                            pi.FILE_HEADER2.size + len(body)))
    header[16] = (-(pi.sum8(header) - header[17])) & 0xFF
    header[pi.FILE_STATE_OFFSET] = pi.file_state(1)
    return bytes(header) + body


def sectioned_driver(sections, guid="4ED981AD-E89B-4EE4-ABCE-7D388F107E2A"):
    """A DRIVER file holding these (type, body) sections."""
    data = bytearray()
    for kind, body in sections:
        data += b"\0" * (pi.align(len(data), 4) - len(data)) + pi.section_bytes(kind, body)
    return pi.file_bytes(pi.guid_bytes(guid), pi.FILE_TYPE_DRIVER, pi.FILE_ATTRIB_CHECKSUM, bytes(data), 1)


def depex_driver(depex):
    return make_ffs.driver_file(pe_image(), "4ED981AD-E89B-4EE4-ABCE-7D388F107E2A", "JorvNmiButtonDxe", "1.0", depex)


def image_with_next_file(dxe=None, outer_length=0x10000):
    """The outer volume's compressed file, then another file right after it."""
    content = (pi.section_bytes(pi.SECTION_FIRMWARE_VOLUME_IMAGE, pei_volume()) +
               pi.section_bytes(pi.SECTION_FIRMWARE_VOLUME_IMAGE, dxe if dxe is not None else dxe_volume()))
    compressed = pi.file_bytes(pi.guid_bytes(COMPRESSED_FILE), FILE_TYPE_VOLUME_IMAGE, 0, lzma_section(content), 1)
    following = raw_file(NEXT_FILE, pi.FILE_TYPE_RAW, b"next" * 16)
    return volume([compressed, following], outer_length, OUTER_VOLUME)


def nested_image(depth):
    """A DXE volume inside depth - 1 volumes, each the only file's volume-image section."""
    inner = dxe_volume(length=0x1000 * 2)
    for _ in range(depth - 1):
        wrapped = pi.file_bytes(b"\x11" * 16, FILE_TYPE_VOLUME_IMAGE, 0,
                                pi.section_bytes(pi.SECTION_FIRMWARE_VOLUME_IMAGE, inner), 1)
        inner = volume([wrapped], pi.align(len(wrapped) + 0x100, 0x1000))
    return inner


def compressed_image(stream):
    """An image whose one compressed section is this LZMA stream (header included)."""
    compressed = pi.file_bytes(pi.guid_bytes(COMPRESSED_FILE), FILE_TYPE_VOLUME_IMAGE, 0, lzma_section(b"", stream), 1)
    return volume([compressed], 0x8000, OUTER_VOLUME)


def lzma_stream(content, properties=None, dictionary=None, size=None):
    """A sound stream for content, with header fields overridden."""
    stream = bytearray(pi.lzma_compress(content, LZMA_PROPERTIES))
    if properties is not None:
        stream[0] = properties
    if dictionary is not None:
        struct.pack_into("<I", stream, 1, dictionary)
    if size is not None:
        struct.pack_into("<Q", stream, 5, size)
    return bytes(stream)


def dxe_volume_content():
    return (pi.section_bytes(pi.SECTION_FIRMWARE_VOLUME_IMAGE, pei_volume()) +
            pi.section_bytes(pi.SECTION_FIRMWARE_VOLUME_IMAGE, dxe_volume()))


def with_volume_revision(data, revision, offset=0):
    data = bytearray(data)
    data[offset + pi.FV_HEADER.size - 1] = revision
    return fix_volume_checksum(data, offset)


def dxe_volume_leaving(tail, ffs, length=0x10000):
    """A DXE volume in which ffs, added after its last file with no alignment, leaves tail free bytes."""
    body = 0
    while True:
        filler = raw_file("66666666-7777-8888-9999-000000000000", pi.FILE_TYPE_DRIVER, bytes(body))
        data = dxe_volume([filler], length=length)
        left = length - pi.align(pi.Volume(data, "volume").free_start + len(ffs), 8)
        if left == tail:
            return data
        body += 8 if left > tail else 1
