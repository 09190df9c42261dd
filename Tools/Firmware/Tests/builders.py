# SPDX-License-Identifier: MIT
"""Small firmware images built by hand for the tools' tests: the shape of Debian's OVMF code image
(an outer volume with one file whose LZMA section holds a PEI and a DXE volume) in a few KiB."""
import importlib
import lzma
import os
import struct

import jorvfw.pi as pi

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_ROOT = os.path.dirname(os.path.dirname(TOOLS))
# The uefi build whose image, symbol file and map the tests read: given by the build, never guessed.
UEFI_BUILD = os.environ.get("JORV_UEFI_BUILD_DIR")


def load_tool(file_name):
    """A tool beside the package, imported by its module name through the import path the tests
    run with (Tools/Firmware): its name has a hyphen, which an import statement cannot spell."""
    return importlib.import_module(file_name[:-3])


make_ffs = load_tool("make-ffs.py")
add_driver = load_tool("add-driver.py")

DRIVER_GUID = "4ED981AD-E89B-4EE4-ABCE-7D388F107E2A"
DXE_VOLUME = "7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1"
PEI_VOLUME = "6938079B-B503-4E3D-9D24-B28337A25806"
OUTER_VOLUME = "48DB5E17-707C-472D-91CD-1613E7EF51B0"
COMPRESSED_FILE = "9E21FD93-9C72-4C15-8C4B-E77F1DB2D792"
FILE_TYPE_PEIM, FILE_TYPE_VOLUME_IMAGE, FILE_TYPE_APPLICATION = 0x06, 0x0B, 0x09


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


def inner_volumes(section):
    """The volumes an LZMA section holds, in order (padding sections left out)."""
    return [child.volume for child in section.children if child.volume is not None]


def pe_image(subsystem=11, filler=b"\x90"):
    """The smallest image the tools take for a PE32+ x64 image of the given subsystem: its headers,
    no data directory, and one section of filler bytes."""
    image = bytearray(filler * 0x200)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    image[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIH", image, 0x44, 0x8664, 1, 0, 0, 0, 112)
    struct.pack_into("<H", image, 0x58, 0x20B)
    struct.pack_into("<IIII", image, 0x58 + 56, 0x2000, 0x100, 0, subsystem)
    struct.pack_into("<I", image, 0x58 + 108, 0)
    struct.pack_into("<I", image, 0x58 + 16, 0x1000)  # the entry point, at the start of the code
    struct.pack_into("<8sIIIIIIHHI", image, 0x58 + 112, b".text", 0x100, 0x1000, 0x100, 0x100, 0, 0, 0, 0,
                     0x60000020)
    return bytes(image)


def driver_ffs(image=None, guid=DRIVER_GUID, version="1.0"):
    return make_ffs.driver_file(image or pe_image(), guid, "JorvNmiButtonDxe", version, make_ffs.depex_bytes(["TRUE"]))


def raw_file(guid, kind, body):
    return pi.file_bytes(pi.guid_bytes(guid), kind, 0, pi.section_bytes(pi.SECTION_PE32, body), 1)


def volume(files, length, name=None, polarity=1):
    """A volume holding files one after the other at 8-byte boundaries, the rest erased."""
    erased = b"\xff" if polarity else b"\0"
    header_length = pi.FV_HEADER.size + 2 * pi.FV_BLOCK.size
    ext = pi.guid_bytes(name) + struct.pack("<I", 20) if name else b""
    attributes = 0x0004FEFF if polarity else 0x0004F7FF
    header = bytearray(pi.FV_HEADER.pack(b"\0" * 16, pi.FILE_SYSTEM_2, length, pi.FV_SIGNATURE, attributes,
                                         header_length, 0, header_length if name else 0, 0, 2))
    header += pi.FV_BLOCK.pack(length // 0x1000, 0x1000) + pi.FV_BLOCK.pack(0, 0)
    struct.pack_into("<H", header, 50, (-pi.sum16(header)) & 0xFFFF)
    data = bytearray(header + ext)
    for entry in files:
        data += erased * (pi.align(len(data), 8) - len(data)) + entry
    assert len(data) <= length
    return bytes(data + erased * (length - len(data)))


def lzma_section(content, stream=None):
    stream = stream if stream is not None else pi.lzma_compress(content, b"\x5d\x00\x00\x10\x00")
    body = pi.GUIDED_HEADER.pack(pi.LZMA_SECTION_GUID, 24, 1) + stream
    return pi.section_bytes(pi.SECTION_GUID_DEFINED, body)


def dxe_volume(extra_files=(), length=0x10000):
    core = raw_file("D6A2CB7F-6A18-4E2F-B43B-9920A733700A", pi.FILE_TYPE_DXE_CORE, b"core" * 64)
    driver = raw_file("11111111-2222-3333-4444-555555555555", pi.FILE_TYPE_DRIVER, b"stock" * 50)
    return volume([core, driver, *extra_files], length, DXE_VOLUME)


def pei_volume():
    return volume([raw_file("22222222-3333-4444-5555-666666666666", FILE_TYPE_PEIM, b"peim" * 32)], 0x4000,
                  PEI_VOLUME)


def firmware_image(dxe=None, outer_length=0x8000, stream=None, second=True):
    """The outer volume with the compressed file, and a second volume after it, as OVMF's SEC one."""
    content = (pi.section_bytes(pi.SECTION_FIRMWARE_VOLUME_IMAGE, pei_volume()) + b"\0" * 0 +
               pi.section_bytes(pi.SECTION_FIRMWARE_VOLUME_IMAGE, dxe if dxe is not None else dxe_volume()))
    compressed = pi.file_bytes(pi.guid_bytes(COMPRESSED_FILE), FILE_TYPE_VOLUME_IMAGE, 0,
                               lzma_section(content, stream), 1)
    image = volume([compressed], outer_length, OUTER_VOLUME)
    if second:
        image += volume([raw_file("33333333-4444-5555-6666-777777777777", 0x03, b"sec" * 20)], 0x1000)
    return image
