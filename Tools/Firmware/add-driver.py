#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a copy of a firmware image with a DXE driver's firmware file in its DXE volume.

  add-driver.py INPUT.fd DRIVER.ffs OUTPUT.fd [--volume GUID] [--summary FILE.json]

The DXE volume is found by walking the image: volumes, their files, and the sections inside
them, through LZMA-compressed and firmware-volume-image sections. A file of the same GUID already
in the volume is replaced. Every size and checksum up the chain is fixed, and the result is read
back and checked before it is written. The input is never changed; on any error nothing is written.
"""
import argparse
import json
import os
import sys

import jorvfw.pi as pi
from jorvfw.atomic import write_atomically
from jorvfw.driver_check import check_boot_service_driver


def read_driver(data, where):
    """The driver's firmware file, checked: checksums, type DRIVER, one boot-service-driver PE32."""
    driver = pi.FirmwareFile(data, where, 1)
    if len(driver.raw) != len(data):
        raise pi.ImageError(f"{where}: {len(data) - len(driver.raw)} bytes after the file")
    if driver.type != pi.FILE_TYPE_DRIVER:
        raise pi.ImageError(f"{where}: file type {driver.type:#04x}, not a DXE driver ({pi.FILE_TYPE_DRIVER:#04x})")
    pe32 = driver.section_of_type(pi.SECTION_PE32)
    if pe32 is None:
        raise pi.ImageError(f"{where}: the file does not hold exactly one PE32 section")
    check_boot_service_driver(pe32.body, f"{where}, PE32 section")
    return driver


def chains(node, path=()):
    """Every volume reachable from node, with the chain of nodes that leads to it."""
    path = path + (node,)
    if isinstance(node, pi.Volume):
        yield path
        for _, entry in node.files:
            yield from chains(entry, path)
    elif isinstance(node, pi.FirmwareFile):
        for section in node.sections or ():
            yield from chains(section, path)
    elif isinstance(node, pi.Section):
        for child in node.children or ():
            yield from chains(child, path)
        if node.volume is not None:
            yield from chains(node.volume, path)


def is_dxe_volume(volume):
    return any(entry.type in (pi.FILE_TYPE_DXE_CORE, pi.FILE_TYPE_DRIVER) for _, entry in volume.files)


def find_dxe_volume(volumes, wanted):
    found = [path for _, volume in volumes for path in chains(volume)
             if (path[-1].name == wanted if wanted else is_dxe_volume(path[-1]))]
    if not wanted and len(found) > 1:
        # Several volumes hold drivers: the DXE core's own is the DXE volume.
        found = [path for path in found
                 if any(entry.type == pi.FILE_TYPE_DXE_CORE for _, entry in path[-1].files)] or found
    if not found:
        raise pi.ImageError(f"no DXE volume found{f' named {wanted}' if wanted else ''}")
    if len(found) > 1:
        names = ", ".join(str(path[-1].name) for path in found)
        raise pi.ImageError(f"several DXE volumes ({names}): choose one with --volume")
    return found[0]


def compressed_sizes(path):
    return [len(node.raw) for node in path if isinstance(node, pi.Section) and node.children is not None]


def put_driver(volume, driver):
    """Replaces a file of the driver's GUID, or appends the driver in the free space."""
    data = driver.raw[:23] + bytes([pi.file_state(volume.polarity)]) + driver.raw[24:]
    entry = pi.FirmwareFile(data, "the driver's file", volume.polarity)
    kept, replaced = [], 0
    for index, (offset, old) in enumerate(volume.files):
        if old.name != driver.name:
            kept.append((offset, old))
            continue
        replaced += 1
        if index != len(volume.files) - 1:
            # A file in the middle leaves a pad file of its size, so nothing after it moves.
            pad = pi.file_bytes(b"\xff" * 16, pi.FILE_TYPE_PAD, 0, bytes([volume.erased]) * (len(old.raw) - 24),
                                volume.polarity)
            kept.append((offset, pi.FirmwareFile(pad, "pad file", volume.polarity)))
    volume.files = kept + [(None, entry)]
    volume.relayout()
    return replaced


def mark_dirty(path):
    for node in path:
        node.dirty = True


def splice(volumes, image):
    out = bytearray(image)
    for offset, volume in volumes:
        if volume.dirty:
            data = volume.to_bytes()
            if len(data) != volume.length:
                raise pi.ImageError(f"{volume.where}: the volume changed its length")
            out[offset:offset + len(data)] = data
    return bytes(out)


def locate(volumes, wanted, driver_name):
    path = find_dxe_volume(volumes, wanted)
    matches = [entry for _, entry in path[-1].files if entry.name == driver_name]
    return path, matches


def add_driver(image, ffs, wanted=None):
    """The new image and a summary of what changed."""
    driver = read_driver(ffs, "driver file")
    volumes = pi.read_image(image)
    path, _ = locate(volumes, wanted, driver.name)
    volume = path[-1]
    before = {"dxe_volume_used": volume.used, "compressed_sections": compressed_sizes(path)}
    replaced = put_driver(volume, driver)
    mark_dirty(path)
    result = splice(volumes, image)

    # Read everything back, as the firmware will.
    check = pi.read_image(result)
    check_path, found = locate(check, volume.name, driver.name)
    if len(found) != 1 or found[0].raw[:23] != driver.raw[:23] or found[0].raw[24:] != driver.raw[24:]:
        raise pi.ImageError("the written image does not hold the driver's file exactly once")
    for node in check_path:
        if isinstance(node, pi.Section) and node.children is not None:
            size = int.from_bytes(node.lzma_header[5:13], "little")
            if size == 0xFFFFFFFFFFFFFFFF:
                raise pi.ImageError(f"{node.where}: the LZMA header lacks the uncompressed size")
    summary = {
        "file": driver.guid,
        "dxe_volume": check_path[-1].name,
        "dxe_volume_size": check_path[-1].length,
        "replaced": replaced,
        "before": before,
        "after": {"dxe_volume_used": check_path[-1].used, "compressed_sections": compressed_sizes(check_path)},
    }
    return result, summary


def main():
    parser = argparse.ArgumentParser(prog="add-driver", description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("driver")
    parser.add_argument("output")
    parser.add_argument("--volume", help="the name GUID of the volume to use, when several hold drivers")
    parser.add_argument("--summary", help="also write what changed as JSON")
    args = parser.parse_args()
    try:
        if os.path.exists(args.output) and os.path.samefile(args.input, args.output):
            raise pi.ImageError("the output would replace the input image")
        image = open(args.input, "rb").read()
        ffs = open(args.driver, "rb").read()
        result, summary = add_driver(image, ffs, args.volume.upper() if args.volume else None)
        write_atomically(args.output, result)
        if args.summary:
            write_atomically(args.summary, (json.dumps(summary, indent=2) + "\n").encode())
    except (OSError, pi.ImageError) as error:
        print(f"add-driver: {error}", file=sys.stderr)
        return 1
    before, after = summary["before"], summary["after"]
    action = "replaced" if summary["replaced"] else "added"
    print(f"add-driver: {action} file {summary['file']} in DXE volume {summary['dxe_volume']}: used "
          f"{before['dxe_volume_used']} -> {after['dxe_volume_used']} of {summary['dxe_volume_size']} bytes; "
          f"compressed section {before['compressed_sections']} -> {after['compressed_sections']} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
