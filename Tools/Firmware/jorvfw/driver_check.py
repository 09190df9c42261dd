# SPDX-License-Identifier: MIT
"""The little of a PE32+ image the firmware file needs: that it is an x64 EFI boot-service driver."""
import struct

from jorvfw.pi import ImageError

MACHINE_X64 = 0x8664
PE32_PLUS = 0x20B
SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11


def check_boot_service_driver(image, where):
    if len(image) < 0x40 or image[:2] != b"MZ":
        raise ImageError(f"{where}: not a PE image (no MZ header)")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if pe + 24 + 70 > len(image) or image[pe:pe + 4] != b"PE\0\0":
        raise ImageError(f"{where}: not a PE image (no PE signature)")
    machine = struct.unpack_from("<H", image, pe + 4)[0]
    magic, = struct.unpack_from("<H", image, pe + 24)
    subsystem, = struct.unpack_from("<H", image, pe + 24 + 68)
    if machine != MACHINE_X64 or magic != PE32_PLUS:
        raise ImageError(f"{where}: not an x64 PE32+ image (machine {machine:#x}, magic {magic:#x})")
    if subsystem != SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER:
        raise ImageError(f"{where}: not an EFI boot-service driver (subsystem {subsystem}, expected "
                         f"{SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER})")
