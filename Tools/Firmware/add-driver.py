#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a copy of a firmware image with a DXE driver's firmware file in its DXE volume.

  add-driver.py INPUT.fd DRIVER.ffs OUTPUT.fd [--volume GUID] [--allow-non-dxe-volume]
                [--summary FILE.json]

The DXE volume is found by walking the image: volumes, their files, and the sections inside
them, through LZMA-compressed and firmware-volume-image sections. The driver's earlier build
(a DRIVER file of the same GUID and user-interface name in that volume) is replaced; any other
file of that GUID is refused. A volume whose header revision is not 2 is refused: other parsers
skip it. Free space after the driver smaller than a file header is refused too: other parsers read
it as a broken file. The driver file is checked as firmly as the image: checksums,
state, type, header form, sections, dependency expression and alignment. Every other file keeps
its offset, and the result is read back and checked before it is written.

Exit status: 0 the output (and summary) written; 1 an input refused or a file that cannot be
read or written, named in one line on stderr; 2 a wrong command line; 3 a fault of the tool
itself. On any error nothing is written, and the inputs are never changed.
"""
import json
import sys

import jorvfw.pi as pi
from jorvfw.depex import check_dxe_depex
from jorvfw.pe import check_boot_service_driver
from jorvfw.userfiles import (EXIT_USAGE, ArgumentParser, UserFileError, check_outputs, faults_of, one_line,
                              read_bytes, run, write_files)

MAX_INPUT = 256 << 20        # larger than any flash image or driver file this tool takes

# The sections a DXE driver's file may carry here: how many of each, and the least body each has
# (a version's build number, a name's terminator, a freeform section's subtype GUID).
DRIVER_SECTIONS = {pi.SECTION_PE32: (1, 1, 0), pi.SECTION_DXE_DEPEX: (0, 1, 0), pi.SECTION_VERSION: (0, 1, 4),
                   pi.SECTION_USER_INTERFACE: (0, 1, 2), pi.SECTION_RAW: (0, None, 0),
                   pi.SECTION_FREEFORM_SUBTYPE_GUID: (0, None, 16)}
KNOWN_FILE_ATTRIBUTES = (pi.FILE_ATTRIB_LARGE | pi.FILE_ATTRIB_DATA_ALIGNMENT_2 | pi.FILE_ATTRIB_ALIGNMENT_MASK |
                         pi.FILE_ATTRIB_CHECKSUM)


# --- The driver's file --------------------------------------------------------------------------
def read_driver(data):
    """The driver's firmware file, checked on its own; what depends on the volume comes later."""
    if data[:2] == b"MZ":
        raise pi.ImageError("not a firmware file (a PE image? pack it with make-ffs.py)")
    if len(data) < pi.FILE_HEADER.size:
        raise pi.ImageError(f"not a firmware file ({len(data)} bytes, less than a file header)")
    state = data[pi.FILE_STATE_OFFSET]
    if state not in (pi.file_state(0), pi.file_state(1)):
        raise pi.ImageError(f"not a firmware file ready to add: state {state:#04x}, not that of a completely "
                            f"written file")
    driver = pi.FirmwareFile(data, "firmware file", 1 if state == pi.file_state(1) else 0)
    if len(driver.raw) != len(data):
        raise pi.ImageError(f"{len(data) - len(driver.raw)} bytes after the file")
    if driver.type != pi.FILE_TYPE_DRIVER:
        raise pi.ImageError(f"file type {driver.type:#04x}, not a DXE driver ({pi.FILE_TYPE_DRIVER:#04x})")
    if driver.attributes & ~KNOWN_FILE_ATTRIBUTES:
        raise pi.ImageError(f"file attributes {driver.attributes:#04x} hold bits this tool cannot honour "
                            f"({driver.attributes & ~KNOWN_FILE_ATTRIBUTES:#04x})")
    counts, offset = {}, driver.header_size
    for section in driver.sections:
        where, offset = f"section at {offset:#x}", pi.align(offset + len(section.raw), 4)
        if section.name is None:
            raise pi.ImageError(f"{where}: unknown section type {section.type:#04x}")
        if section.type not in DRIVER_SECTIONS:
            raise pi.ImageError(f"{where}: a {section.name} section, which a DXE driver's file does not carry here")
        if len(section.body) < DRIVER_SECTIONS[section.type][2]:
            raise pi.ImageError(f"{where}: the {section.name} section is cut short ({len(section.body)} bytes)")
        counts[section.type] = counts.get(section.type, 0) + 1
    for kind, (least, most, _) in DRIVER_SECTIONS.items():
        count = counts.get(kind, 0)
        if count < least or (most is not None and count > most):
            raise pi.ImageError(f"{count} {pi.SECTION_NAMES[kind]} sections, where a driver's file holds "
                                f"{least if least == most else f'at most {most}'}")
    check_boot_service_driver(driver.section_of_type(pi.SECTION_PE32).body, "PE32 section")
    depex = driver.section_of_type(pi.SECTION_DXE_DEPEX)
    if depex is not None:
        check_dxe_depex(depex.body, "DXE dependency section")
    for kind, skip in ((pi.SECTION_USER_INTERFACE, 0), (pi.SECTION_VERSION, 2)):
        section = driver.section_of_type(kind)
        text = section.body[skip:] if section is not None else b"\0\0"
        if len(text) % 2 or text[-2:] != b"\0\0":
            raise pi.ImageError(f"the {pi.SECTION_NAMES[kind]} section's string is not a terminated UCS-2 string")
    return driver


def check_fits_volume(driver, volume, name):
    """What the target volume's format and alignment must allow for the driver's file."""
    older = f"volume {name} (of the older file system) does not allow"
    if driver.header_size == pi.FILE_HEADER2.size and not volume.large_files:
        raise pi.ImageError(f"the file has a large-file header, which {older}")
    if driver.attributes & pi.FILE_ATTRIB_DATA_ALIGNMENT_2 and not volume.large_files:
        raise pi.ImageError(f"the file asks for a large data alignment, which {older}")
    if driver.alignment > volume.alignment:
        raise pi.ImageError(f"the file asks for {driver.alignment:#x}-byte alignment of its data; volume {name} is "
                            f"aligned to only {volume.alignment:#x} bytes")


def identity(entry):
    return {"guid": entry.guid, "name": entry.ui_name, "version": entry.version}


def identity_text(ident):
    version = "(no version)" if ident["version"] is None else f'"{ident["version"]}"'
    return one_line(f"{ident['guid']} {ident['name'] or '(no name)'} {version}")


# --- The image ----------------------------------------------------------------------------------
def chains(node, path=(), key=()):
    """Every volume reachable from node: (key, the chain of nodes that leads to it). A key names a
    place in the image by offsets and indices, so it is the same before and after a change."""
    path = path + (node,)
    if isinstance(node, pi.Volume):
        yield key, path
        for offset, entry in node.files:
            if entry.sections:
                yield from chains(entry, path, key + (offset,))
    elif isinstance(node, pi.FirmwareFile):
        for index, section in enumerate(node.sections or ()):
            yield from chains(section, path, key + (index,))
    elif isinstance(node, pi.Section):
        for index, child in enumerate(node.children or ()):
            yield from chains(child, path, key + (index,))
        if node.volume is not None:
            yield from chains(node.volume, path, key + ("volume",))


def all_volumes(volumes):
    for offset, volume in volumes:
        yield from chains(volume, (), (offset,))


def volume_label(key, volume):
    return volume.name or f"at {'/'.join(f'{part:#x}' if isinstance(part, int) else part for part in key)}"


def is_dxe_volume(volume):
    return any(entry.type in (pi.FILE_TYPE_DXE_CORE, pi.FILE_TYPE_DRIVER) for _, entry in volume.files)


def find_dxe_volume(volumes, wanted, allow_non_dxe=False):
    found = [(key, path) for key, path in all_volumes(volumes)
             if (path[-1].name == wanted if wanted else is_dxe_volume(path[-1]))]
    if not wanted and len(found) > 1:
        # Several volumes hold drivers: the DXE core's own is the DXE volume.
        found = [(key, path) for key, path in found
                 if any(entry.type == pi.FILE_TYPE_DXE_CORE for _, entry in path[-1].files)] or found
    if not found:
        raise pi.ImageError(f"no volume named {wanted}" if wanted else "no DXE volume found")
    if len(found) > 1:
        names = ", ".join(volume_label(key, path[-1]) for key, path in found)
        raise pi.ImageError(f"several {'volumes named ' + wanted if wanted else 'DXE volumes'} ({names}): "
                            f"choose one with --volume")
    key, path = found[0]
    volume = path[-1]
    # Every volume on the way in is checked as the DXE volume is: a parser that skips one of them
    # never sees the driver either.
    keys = {id(chain[-1]): each for each, chain in all_volumes(volumes)}
    for holder in (node for node in path if isinstance(node, pi.Volume)):
        label = volume_label(keys[id(holder)], holder)
        if holder.revision != pi.FV_REVISION:
            # Other parsers skip such a volume: a driver put there would be nowhere for them.
            raise pi.ImageError(f"volume {label} has header revision {holder.revision}, not {pi.FV_REVISION}: "
                                f"this tool does not know its format"
                                f"{'' if holder is volume else ', and it holds the DXE volume'}")
        if not holder.known_file_system:
            raise pi.ImageError(f"volume {label} has the unknown file system {holder.file_system}: its files "
                                f"cannot be read")
    if not is_dxe_volume(volume) and not allow_non_dxe:
        raise pi.ImageError(f"volume {wanted} holds neither the DXE core nor a DXE driver: not a DXE volume "
                            f"(--allow-non-dxe-volume uses it anyway)")
    return key, path


def earlier_builds(volumes, target_key, driver):
    """The files the driver replaces: its earlier builds in the target volume. Any other file that
    carries its GUID is refused."""
    earlier = []
    for key, path in all_volumes(volumes):
        for offset, entry in path[-1].files:
            if entry.name != driver.name or entry.deleted or entry.type == pi.FILE_TYPE_PAD:
                continue
            where = f"file {entry.guid} at {offset:#x} of volume {volume_label(key, path[-1])}"
            kind = pi.FILE_TYPE_NAMES[entry.type][1] if entry.type in pi.FILE_TYPE_NAMES else f"type {entry.type:#04x}"
            if entry.type != pi.FILE_TYPE_DRIVER:
                raise pi.ImageError(f"{where} is a {kind} file, not an earlier build of the driver: refusing to "
                                    f"replace it")
            if driver.ui_name is None or entry.ui_name != driver.ui_name:
                raise pi.ImageError(one_line(f"{where} is the driver {entry.ui_name or '(no name)'}, not "
                                             f"{driver.ui_name or '(no name)'}: refusing to replace it"))
            if key != target_key:
                raise pi.ImageError(f"{where} already carries the driver's GUID, outside the volume chosen")
            earlier.append(entry)
    return earlier


def put_driver(volume, driver, earlier):
    """Takes the earlier builds out (a pad file of their size where a file follows, so nothing
    moves) and places the driver after the last file, its data aligned as its attributes ask."""
    data = bytearray(driver.raw)
    data[pi.FILE_STATE_OFFSET] = pi.file_state(volume.polarity)
    entry = pi.FirmwareFile(bytes(data), "the driver's file", volume.polarity, large_allowed=volume.large_files)
    kept, replaced = [], {id(build) for build in earlier}
    for index, (offset, old) in enumerate(volume.files):
        if id(old) not in replaced:
            kept.append((offset, old))
        elif index != len(volume.files) - 1:
            kept.append((offset, pi.pad_file(len(old.raw), volume.polarity)))
    end = pi.align(kept[-1][0] + len(kept[-1][1].raw), 8) if kept else pi.align(volume.files_start, 8)
    start = pi.align(end + entry.header_size, entry.alignment) - entry.header_size
    if 0 < start - end < pi.FILE_HEADER.size:
        start += max(entry.alignment, pi.FILE_HEADER.size)
        start = pi.align(start + entry.header_size, entry.alignment) - entry.header_size
    if start > end:
        kept.append((end, pi.pad_file(start - end, volume.polarity)))
    if start + len(entry.raw) > volume.length:
        raise pi.ImageError(f"{volume.where}: no room in the volume for file {entry.guid} "
                            f"({start + len(entry.raw) - volume.length:#x} bytes short)")
    tail = volume.length - pi.align(start + len(entry.raw), 8)
    if 0 < tail < pi.FILE_HEADER.size:
        # Other parsers read free space smaller than a file header as a broken file.
        raise pi.ImageError(f"{volume.where}: no room in the volume for file {entry.guid}: it would leave "
                            f"{tail:#x} bytes at the volume's end, too few for a file header")
    volume.files = kept + [(start, entry)]
    volume.free_start = min(pi.align(start + len(entry.raw), 8), volume.length)


def compressed_sizes(path):
    return [len(node.to_bytes()) for node in path if isinstance(node, pi.Section) and node.children is not None]


def splice(volumes, image):
    out = bytearray(image)
    for offset, volume in volumes:
        if volume.dirty:
            data = volume.to_bytes()
            if len(data) != volume.length:
                raise pi.ImageError(f"{volume.where}: the volume changed its length")
            out[offset:offset + len(data)] = data
    return bytes(out)


def file_places(volumes):
    """Every file of the image by its place: (volume key, offset) -> file."""
    return {(key, offset): entry for key, path in all_volumes(volumes) for offset, entry in path[-1].files}


def check_result(result, places, chain_keys, target_key, earlier, driver):
    """The written image read back: every file where it was, the driver exactly once."""
    after = file_places(pi.read_image(result))
    replaced = {id(build) for build in earlier}
    for place, old in places.items():
        if id(old) in replaced:
            continue
        new = after.get(place)
        if new is None or new.name != old.name or new.type != old.type:
            raise pi.ImageError(f"file {old.guid} at {place[1]:#x} would move: refused")
        if place not in chain_keys and new.raw != old.raw:
            raise pi.ImageError(f"file {old.guid} at {place[1]:#x} would change: refused")
    found = [entry for (key, _), entry in after.items() if key == target_key and entry.name == driver.name]
    expected = driver.raw[:pi.FILE_STATE_OFFSET], driver.raw[pi.FILE_STATE_OFFSET + 1:]
    if len(found) != 1 or (found[0].raw[:pi.FILE_STATE_OFFSET], found[0].raw[pi.FILE_STATE_OFFSET + 1:]) != expected:
        raise pi.ImageError("the written image does not hold the driver's file exactly once")


def add_driver(image, ffs, wanted=None, allow_non_dxe=False, image_name="image", driver_name="driver file"):
    """The new image and a summary of what changed."""
    with faults_of(driver_name):
        driver = read_driver(ffs)
    with faults_of(image_name):
        volumes = pi.read_image(image)
        key, path = find_dxe_volume(volumes, wanted, allow_non_dxe)
    volume = path[-1]
    label = volume_label(key, volume)
    with faults_of(driver_name):
        check_fits_volume(driver, volume, label)
    with faults_of(image_name):
        earlier = earlier_builds(volumes, key, driver)
        places = file_places(volumes)
        # The files that hold the target volume change their contents, never their places.
        on_path = {id(node) for node in path}
        chain_keys = {(prefix, offset) for prefix, chain in all_volumes(volumes)
                      for offset, entry in chain[-1].files if id(entry) in on_path}
        before = {"dxe_volume_used": volume.used, "compressed_sections": compressed_sizes(path)}
        put_driver(volume, driver, earlier)
        for node in path:
            node.dirty = True
        result = splice(volumes, image)
        check_result(result, places, chain_keys, key, earlier, driver)
    summary = {
        "file": driver.guid,
        "added": identity(driver),
        "dxe_volume": volume.name,
        "dxe_volume_size": volume.length,
        "replaced": len(earlier),
        "replaced_files": [identity(entry) for entry in earlier],
        "before": before,
        "after": {"dxe_volume_used": volume.used, "compressed_sections": compressed_sizes(path)},
    }
    return result, summary


# --- The command ---------------------------------------------------------------------------------
def main(argv):
    parser = ArgumentParser(prog="add-driver", description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("driver")
    parser.add_argument("output")
    parser.add_argument("--volume", help="the name GUID of the volume to use, when several hold drivers")
    parser.add_argument("--allow-non-dxe-volume", action="store_true",
                        help="use the volume --volume names even when it holds neither the DXE core nor a driver")
    parser.add_argument("--summary", help="also write what changed as JSON")
    args = parser.parse_args(argv)
    try:
        volume = pi.parse_guid(args.volume) if args.volume else None
    except ValueError as error:
        raise UserFileError(args.volume, str(error), EXIT_USAGE) from None
    check_outputs([("input image", args.input), ("driver file", args.driver)],
                  [("output", args.output), ("summary", args.summary)])
    image, ffs = read_bytes(args.input, limit=MAX_INPUT), read_bytes(args.driver, limit=MAX_INPUT)
    result, summary = add_driver(image, ffs, volume,
                                 args.allow_non_dxe_volume, args.input, args.driver)
    files = [(args.output, result)]
    if args.summary:
        files.append((args.summary, (json.dumps(summary, indent=2) + "\n").encode()))
    write_files(files)
    before, after = summary["before"], summary["after"]
    added = identity_text(summary["added"])
    action = (f"replaced {', '.join(identity_text(old) for old in summary['replaced_files'])} with {added}"
              if summary["replaced"] else f"added {added}")
    print(f"add-driver: {action} in DXE volume {summary['dxe_volume']}: used "
          f"{before['dxe_volume_used']} -> {after['dxe_volume_used']} of {summary['dxe_volume_size']} bytes; "
          f"compressed section {before['compressed_sections']} -> {after['compressed_sections']} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(run(main, tool="add-driver"))
