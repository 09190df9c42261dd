# SPDX-License-Identifier: MIT
"""The linker map of an image's link, as lld-link writes it with /map: the chunks of each section
and the public symbols, both at section:offset, the symbols with their address as linked."""
import collections
import re
import shutil
import subprocess

# One chunk of the section list: "0001:00000000 00001656H .text  CODE".
CHUNK = re.compile(r"^\s*([0-9a-fA-F]{4}):([0-9a-fA-F]{8}) ([0-9a-fA-F]{8})H (\S+)\s+(\S+)\s*$")
# One public symbol: "0001:00000040  Name  0000000140001040  Object".
SYMBOL = re.compile(r"^\s*([0-9a-fA-F]{4}):([0-9a-fA-F]{8})\s+(\S+)\s+([0-9a-fA-F]{16})\s+(.*)$")

Chunk = collections.namedtuple("Chunk", "start length name")
Symbol = collections.namedtuple("Symbol", "section offset name address")


class LinkMap:
    def __init__(self, text):
        """The map's chunks per section number, and its symbols in section and offset order."""
        self.chunks, symbols = {}, set()
        for line in text.splitlines():
            chunk = CHUNK.match(line)
            if chunk:
                self.chunks.setdefault(int(chunk[1], 16), []).append(
                    Chunk(int(chunk[2], 16), int(chunk[3], 16), chunk[4]))
                continue
            symbol = SYMBOL.match(line)
            if symbol:
                symbols.add(Symbol(int(symbol[1], 16), int(symbol[2], 16), symbol[3], int(symbol[4], 16)))
        self.symbols = sorted(symbols)

    def publics(self, image_base):
        """{name: rva} of the public symbols."""
        return {symbol.name: symbol.address - image_base for symbol in self.symbols}


def read_map(path):
    with open(path, encoding="utf-8", errors="replace") as listing:
        return LinkMap(listing.read())


def demangled(names):
    """{name: readable name}: the MSVC-mangled ones demangled by llvm-undname, the rest (and any it
    cannot read, or all when it is not installed) as they are."""
    readable = {name: name for name in names}
    mangled = sorted({name for name in names if name.startswith("?")})
    tool = shutil.which("llvm-undname")
    if not mangled or tool is None:
        return readable
    out = subprocess.run([tool, "--no-calling-convention", "--no-return-type", "--no-access-specifier",
                          "--no-member-type", "--no-variable-type"], input="\n".join(mangled) + "\n",
                         capture_output=True, text=True).stdout
    # Each name comes back as a block: the name, then its demangled form when there is one.
    for block in out.split("\n\n"):
        lines = block.strip("\n").split("\n")
        if len(lines) == 2 and lines[0] in readable and lines[1].strip():
            readable[lines[0]] = lines[1]
    return readable
