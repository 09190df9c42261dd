#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Where the bytes of a firmware image go: its file split into headers, code, constant data,
initialised data, relocations and alignment padding, then every function and constant by size, from
the linker map of the same link, by their demangled names.

usage: image-size-report.py IMAGE MAP [--markdown]
With --markdown, only the split of the file, as the table in docs/Image.md. Exit status: 0 printed;
1 a file refused, in one line on stderr naming it; 2 a wrong command line; 3 a fault of the tool
itself.
"""
import sys

from jorvfw.linkmap import LinkMap, demangled
from jorvfw.pe import MAX_IMAGE_FILE, PeImage
from jorvfw.userfiles import ArgumentParser, faults_of, read_bytes, run

KINDS = {".text": "code", ".rdata": "constant data", ".data": "initialised data", ".bss": "zeroed data"}


def read_sections(image):
    """The image's section headers: (name, virtual size, raw size, raw offset), and SizeOfHeaders."""
    pe = PeImage(image)
    return pe.size_of_headers, [(section.name, section.size, section.raw_size, section.raw_offset)
                                for section in pe.sections]


def extents(chunks, sections):
    """Each section's chunks as (start, end, kind): a chunk reaches to the next one or to the end
    of its section, so the string constants that the map lists under no chunk of their own count
    with the constant data before them."""
    result = {}
    for number, (_, virtual_size, _, _) in enumerate(sections, start=1):
        ordered = sorted(chunks.get(number, []))
        result[number] = [(start, ordered[index + 1][0] if index + 1 < len(ordered) else max(virtual_size, start + length),
                           KINDS.get(name, name))
                          for index, (start, length, name) in enumerate(ordered)]
    return result


def symbol_sizes(spans, symbols):
    """Each symbol's size, up to the next symbol or the end of its chunk, and its chunk's kind."""
    sized = []
    for index, (number, address, name, _) in enumerate(symbols):
        holder = next((span for span in spans.get(number, []) if span[0] <= address < span[1]), None)
        if holder is None:
            continue
        end = holder[1]
        if index + 1 < len(symbols) and symbols[index + 1].section == number:
            end = min(end, symbols[index + 1].offset)
        sized.append((end - address, holder[2], name))
    return sized


def parts(image, map_text):
    """The file's bytes by part, in file order, as (part, bytes); they add up to the file's size."""
    size_of_headers, sections = read_sections(image)
    spans = extents(LinkMap(map_text).chunks, sections)
    sizes = {"headers": size_of_headers}
    for number, (name, virtual_size, raw_size, _) in enumerate(sections, start=1):
        in_file = min(virtual_size, raw_size)
        if name == ".reloc":
            sizes["relocations"] = sizes.get("relocations", 0) + in_file
            continue
        for start, end, kind in spans[number]:
            if kind != KINDS[".bss"]:
                sizes[kind] = sizes.get(kind, 0) + max(0, min(end, in_file) - start)
    sizes["alignment padding"] = len(image) - sum(sizes.values())
    return list(sizes.items())


def markdown(image, map_text):
    lines = ["| Part of the image | Bytes |", "|---|---|"]
    lines += [f"| {part} | {size} |" for part, size in parts(image, map_text)]
    lines.append(f"| **total** | **{len(image)}** |")
    return "\n".join(lines)


def report(image, map_text):
    size_of_headers, sections = read_sections(image)
    link_map = LinkMap(map_text)
    spans = extents(link_map.chunks, sections)
    lines = [f"{'part':<20} {'bytes':>6}"]
    lines += [f"{part:<20} {size:>6}" for part, size in parts(image, map_text)]
    lines.append(f"{'total':<20} {len(image):>6}")
    lines.append("")
    lines.append(f"{'bytes':>6}  {'kind':<16} symbol")
    sized = sorted(symbol_sizes(spans, link_map.symbols), key=lambda each: (-each[0], each[2]))
    readable = demangled([name for _, _, name in sized])
    for size, kind, name in sized:
        lines.append(f"{size:>6}  {kind:<16} {readable[name]}")
    return "\n".join(lines)


def main(argv):
    parser = ArgumentParser(prog="image-size-report.py", description=__doc__.splitlines()[0],
                            epilog=__doc__.strip().split("\n\n")[-1].split("\n", 1)[1])
    parser.add_argument("image", help="the image file")
    parser.add_argument("map", help="the linker map of the same link")
    parser.add_argument("--markdown", action="store_true", help="only the split of the file, as the README's table")
    args = parser.parse_args(argv)
    image = read_bytes(args.image, limit=MAX_IMAGE_FILE)
    map_text = read_bytes(args.map, limit=MAX_IMAGE_FILE).decode("utf-8", "replace")
    with faults_of(args.image):
        PeImage(image)
    print(markdown(image, map_text) if args.markdown else report(image, map_text))
    return 0


if __name__ == "__main__":
    sys.exit(run(main))
