# SPDX-License-Identifier: MIT
"""What the disassembler says about one function of an image: its instructions, and its int3s."""
import re
import subprocess


def function_range(publics, name):
    """The RVA range from the function's symbol to the next symbol above it."""
    start = publics[name]
    end = min((rva for rva in publics.values() if rva > start), default=None)
    return start, end


def instructions(image_path, image_base, start, end):
    """[(rva, mnemonic)] between two RVAs, as llvm-objdump decodes the image."""
    out = subprocess.run(["llvm-objdump", "-d", "--no-show-raw-insn", f"--start-address=0x{image_base + start:x}",
                          f"--stop-address=0x{image_base + end:x}", image_path],
                         check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        match = re.match(r"\s*([0-9a-f]+):\s+(\S+)", line)
        if match:
            found.append((int(match.group(1), 16) - image_base, match.group(2)))
    return found


def breakpoints(image_path, image_base, publics, name):
    """RVAs of the int3 instructions of a function, alignment padding after its end left out."""
    listing = instructions(image_path, image_base, *function_range(publics, name))
    while listing and listing[-1][1] == "int3":
        listing.pop()
    return [rva for rva, mnemonic in listing if mnemonic == "int3"]
