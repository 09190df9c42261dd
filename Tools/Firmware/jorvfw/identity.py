# SPDX-License-Identifier: MIT
"""What a firmware file says it is: its GUID and type, its user-interface name, its version text
and the build, commit and compiler that text names ("<version> <build> <commit> <compiler>
[+overrides]"; files of 1.0 name no compiler), and the version in its PE32 image's header. Read from a bare firmware file (.ffs), or from the file of a
GUID inside a firmware image, through compressed and volume-image sections."""
from jorvfw import pi
from jorvfw.pe import PeImage


def bare_file(data):
    """The one firmware file that data is, in the state form of either erase polarity."""
    if len(data) < pi.FILE_HEADER.size:
        raise pi.ImageError("too short for a firmware file header")
    polarity = 0 if data[pi.FILE_STATE_OFFSET] == pi.file_state(0) else 1
    entry = pi.FirmwareFile(memoryview(data), "firmware file", polarity)
    if len(entry.raw) != len(data):
        raise pi.ImageError(f"{len(data) - len(entry.raw)} bytes after the firmware file's {len(entry.raw)}")
    if entry.deleted:
        raise pi.ImageError(f"file {entry.guid} is marked deleted")
    return entry


def _files(volume):
    for _, entry in volume.files:
        yield entry
        for section in entry.sections or ():
            yield from _section_files(section)


def _section_files(section):
    if section.volume is not None:
        yield from _files(section.volume)
    for child in section.children or ():
        yield from _section_files(child)


def file_in_image(data, guid):
    """The one live firmware file named guid in a firmware image."""
    wanted = guid.upper()
    found = [entry for _, volume in pi.read_image(data) for entry in _files(volume)
             if entry.guid == wanted and not entry.deleted]
    if len(found) != 1:
        raise pi.ImageError(f"{'no' if not found else len(found)} files {wanted} in the image, not one")
    return found[0]


def describe(entry):
    """(key, value) lines of a firmware file's identity; "none" for what the file does not carry."""
    version = entry.version
    words = (version or "").split(" ")
    pe32 = entry.section_of_type(pi.SECTION_PE32)
    image = "none"
    if pe32 is not None:
        major, minor = PeImage(pe32.body).version
        image = f"{major}.{minor}"
    return [("guid", entry.guid),
            ("type", pi.FILE_TYPE_NAMES[entry.type][0] if entry.type in pi.FILE_TYPE_NAMES else f"{entry.type:#04x}"),
            ("name", entry.ui_name if entry.ui_name is not None else "none"),
            ("version", version if version is not None else "none"),
            ("build", words[1] if len(words) >= 3 else "none"),
            ("commit", words[2] if len(words) >= 3 else "none"),
            ("compiler", words[3] if len(words) >= 4 and not words[3].startswith("+") else "none"),
            ("image version", image)]
