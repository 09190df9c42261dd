# SPDX-License-Identifier: MIT
"""The few PE32+ header fields the debugging and size tools read: image base, entry point, size,
version, headers, sections and data directories."""
import struct


class PeImage:
    def __init__(self, path, data=None):
        """The image in the file at path, or in data (path then only names it)."""
        self.path = path
        if data is None:
            with open(path, "rb") as image:
                data = image.read()
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise ValueError(f"{path}: not a PE image (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE image (no PE signature)")
        count, _, symbols, symbol_count, optional_size = struct.unpack_from("<HIIIH", data, pe + 6)
        strings = symbols + 18 * symbol_count  # long section names live in the COFF string table
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError(f"{path}: not a PE32+ image")
        self.entry_point = struct.unpack_from("<I", data, optional + 16)[0]
        self.image_base = struct.unpack_from("<Q", data, optional + 24)[0]
        self.version = struct.unpack_from("<HH", data, optional + 44)
        self.size_of_image = struct.unpack_from("<I", data, optional + 56)[0]
        self.size_of_headers = struct.unpack_from("<I", data, optional + 60)[0]
        directories = struct.unpack_from("<I", data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(directories)]
        self.sections = []
        for index in range(count):
            at = optional + optional_size + 40 * index
            name, virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, at)
            characteristics = struct.unpack_from("<I", data, at + 36)[0]
            name = name.rstrip(b"\0").decode()
            if name.startswith("/") and symbols:
                start = strings + int(name[1:])
                name = data[start:data.index(b"\0", start)].decode()
            contents = data[raw_offset:raw_offset + min(virtual_size, raw_size)]
            contents += bytes(virtual_size - len(contents))  # the loader zero-fills the rest
            self.sections.append({"name": name, "rva": rva, "size": virtual_size, "raw_size": raw_size,
                                  "raw_offset": raw_offset, "code": bool(characteristics & 0x20),
                                  "contents": contents})

    def section_at(self, rva):
        for section in self.sections:
            if section["rva"] <= rva < section["rva"] + section["size"]:
                return section
        return None

    def debug_directory(self):
        """RVA and size of the debug directory, (0, 0) when there is none."""
        return self.directories[6] if len(self.directories) > 6 else (0, 0)
