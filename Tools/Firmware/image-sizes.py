#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints each image's size and flash cost, clang's (shipped) beside GCC's (tested).

The flash cost is what the firmware file adds to a firmware image (Debian's OVMF code image by
default) once it is in the DXE volume as add-driver.py puts it there: the growth of the volume's
LZMA-compressed section over the same section recompressed without the file, both compressed
as the firmware compresses it. An image a build did not make is shown as "-".

usage: image-sizes.py CLANG_BUILD GCC_BUILD [--firmware OVMF_CODE]
Exit status: 0 printed; 1 a file refused, in one line on stderr naming it; 2 a wrong command line;
3 a fault of the tool itself.
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

from jorvfw import pi
from jorvfw.userfiles import ArgumentParser, UserFileError, faults_of, read_bytes, run

IMAGES = ("JorvNmiButtonDxe", "JorvNmiButtonDxe-AssertContinue", "JorvNmiButtonDxe-Release")
ADD_DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "add-driver.py")


def compressed_sections(node):
    """Every LZMA-compressed section under node."""
    if isinstance(node, pi.Volume):
        for _, entry in node.files:
            for section in entry.sections or ():
                yield from compressed_sections(section)
    elif isinstance(node, pi.Section):
        if node.children is not None and getattr(node, "lzma_header", None) is not None:
            yield node
        for child in node.children or ():
            yield from compressed_sections(child)
        if node.volume is not None:
            yield from compressed_sections(node.volume)


def recompressed(firmware):
    """The firmware image's compressed sections' bytes as the firmware compresses them, unchanged."""
    return sum(len(pi.lzma_compress(pi.write_sections(section.children), section.lzma_header))
               for _, volume in pi.read_image(firmware) for section in compressed_sections(volume))


def flash_cost(firmware, ffs):
    """The compressed sections' bytes with the file in the DXE volume."""
    with tempfile.TemporaryDirectory() as work:
        summary = os.path.join(work, "summary.json")
        done = subprocess.run([sys.executable, "-B", ADD_DRIVER, "--summary", summary, firmware, ffs,
                               os.path.join(work, "firmware.fd")], capture_output=True, text=True)
        if done.returncode != 0:
            raise UserFileError(ffs, f"add-driver.py refused it: {done.stderr.strip()}")
        with open(summary) as source:
            changed = json.load(source)
    return sum(changed["after"]["compressed_sections"])


def main(argv):
    parser = ArgumentParser(prog="image-sizes.py", description=__doc__.splitlines()[0])
    parser.add_argument("clang", help="the clang build (build/uefi)")
    parser.add_argument("gcc", help="the GCC build (build/uefi-gcc)")
    parser.add_argument("--firmware", default="/usr/share/OVMF/OVMF_CODE_4M.fd", help="the firmware image")
    args = parser.parse_args(argv)
    firmware = read_bytes(args.firmware)
    made = {(image, build): os.path.exists(os.path.join(build, image + ".efi")) and
            os.path.exists(os.path.join(build, image + ".ffs")) for image in IMAGES for build in (args.clang, args.gcc)}
    # Each add-driver.py run is a process of its own: side by side.
    with concurrent.futures.ThreadPoolExecutor() as pool:
        costs = {key: pool.submit(flash_cost, args.firmware, os.path.join(key[1], key[0] + ".ffs"))
                 for key, present in made.items() if present}
        with faults_of(args.firmware):
            baseline = recompressed(firmware)
        rows = []
        for image in IMAGES:
            row = [image + ".efi"]
            for build in (args.clang, args.gcc):
                if not made[image, build]:
                    row += ["-", "-"]
                    continue
                size = len(read_bytes(os.path.join(build, image + ".efi")))
                row += [f"{size:,}", f"{costs[image, build].result() - baseline:,}"]
            rows.append(row)
    header = ["image", "clang bytes", "clang flash", "GCC bytes", "GCC flash"]
    widths = [max(len(row[column]) for row in rows + [header]) for column in range(len(header))]
    for row in [header] + rows:
        print("  ".join(cell.ljust(width) if column == 0 else cell.rjust(width)
                        for column, (cell, width) in enumerate(zip(row, widths))))
    return 0


if __name__ == "__main__":
    sys.exit(run(main))
