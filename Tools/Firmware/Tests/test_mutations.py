# SPDX-License-Identifier: MIT
"""Seeded mutations of the real build's image, symbol file and map, and generated addresses and
dumps, thrown at make-ffs, the header shortener, the version reader and the symbolizer, with
outputs and command lines as users mistype them, each run as a user runs it. Every case must keep
the tools' promise on bad input: a documented exit status; on a refusal one line on stderr naming
an argument given (or the tool, for a wrong command line), no traceback, nothing written and no
temporary left; the inputs unchanged either way. What make-ffs accepts, llvm-readobj must read without a complaint.

The counts of cases by class are printed, never asserted. JORV_MUTATION_CASES asks for more cases
per tool (default 80), JORV_MUTATION_SEED for another seed."""
import collections
import concurrent.futures
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from builders import DRIVER_GUID, TOOLS, UEFI_BUILD, read_bytes
from jorvfw import pe as pefile
from jorvfw import pi
from jorvfw.userfiles import one_line

CASES = int(os.environ.get("JORV_MUTATION_CASES", "80"))
SEED = int(os.environ.get("JORV_MUTATION_SEED", "20261225"))
WORKERS = 3
READOBJ = shutil.which("llvm-readobj")
ADDRESS = re.compile(r"0[xX][0-9A-Fa-f]+|[0-9]+", re.ASCII)
INTERESTING = (0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x100, 0x1FF, 0x200, 0xFFF, 0x1000, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
               0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF)


# --- Mutations of a PE image -------------------------------------------------------------------

def field_sites(image):
    """(layout, offset of the structure, field) for every header field of the image."""
    pe = pefile.PeImage(image)
    sites = [(pefile.DOS_HEADER, 0, "e_lfanew"), (pefile.DOS_HEADER, 0, "e_magic")]
    sites += [(pefile.COFF_HEADER, pe.coff_offset, field) for field in pefile.COFF_HEADER.offsets]
    sites += [(pefile.OPTIONAL_HEADER, pe.optional_offset, field) for field in pefile.OPTIONAL_HEADER.offsets]
    for index in range(len(pe.directories)):
        at = pe.optional_offset + pefile.OPTIONAL_HEADER.size + pefile.DIRECTORY_ENTRY.size * index
        sites += [(pefile.DIRECTORY_ENTRY, at, field) for field in pefile.DIRECTORY_ENTRY.offsets]
    for section in pe.sections:
        sites += [(pefile.SECTION_HEADER, section.header_offset, field) for field in pefile.SECTION_HEADER.offsets]
    return pe, sites


def set_field(rng, image, sites):
    layout, at, field = rng.choice(sites)
    code = layout.field_codes[field]
    width = struct.calcsize("<" + code)
    data = bytearray(image)
    if code.endswith("s"):
        value = bytes(rng.randrange(256) for _ in range(width))
        data[at + layout.offsets[field]:at + layout.offsets[field] + width] = value
        return f"{field} = random bytes", bytes(data)
    value = rng.choice(INTERESTING + (len(image), len(image) - 1, len(image) + 1, rng.getrandbits(8 * width)))
    value &= (1 << (8 * width)) - 1
    layout.write(data, at, field, value)
    return f"{field} = {value:#x}", bytes(data)


def mutate_pe(rng, image):
    """One mutation of a well-formed image: (what was done, the bytes)."""
    pe, sites = field_sites(image)
    kind = rng.choice(("truncated", "truncated", "header field", "header field", "header field", "header bytes",
                       "section count", "section table", "appended", "bytes anywhere"))
    data = bytearray(image)
    if kind == "truncated":
        cut = rng.choice((0, 1, 2, 63, 64, pe.optional_offset, pe.section_table_offset, pe.headers_end,
                          pe.size_of_headers, rng.randrange(len(image))))
        return f"truncated to {cut} bytes", image[:cut]
    if kind == "header field":
        return set_field(rng, image, sites)
    if kind == "header bytes":
        for _ in range(rng.randint(1, 4)):
            data[rng.randrange(pe.size_of_headers)] = rng.randrange(256)
        return "header bytes changed", bytes(data)
    if kind == "section count":
        count = rng.choice((0, 1, len(pe.sections) - 1, len(pe.sections) + 1, 40, 0xFFFF))
        pefile.COFF_HEADER.write(data, pe.coff_offset, "number_of_sections", count)
        return f"number_of_sections = {count}", bytes(data)
    if kind == "section table" and len(pe.sections) >= 2:
        first, second = rng.sample(pe.sections, 2)
        size = pefile.SECTION_HEADER.size
        a, b = first.header_offset, second.header_offset
        if rng.random() < 0.5:
            data[a:a + size], data[b:b + size] = data[b:b + size], data[a:a + size]
            return f"sections {first.name} and {second.name} swapped", bytes(data)
        data[b:b + size] = data[a:a + size]
        return f"section {first.name} twice", bytes(data)
    if kind == "appended":
        return "bytes appended", image + bytes(rng.randrange(256) for _ in range(rng.randint(1, 64)))
    for _ in range(rng.randint(1, 8)):
        data[rng.randrange(len(data))] = rng.randrange(256)
    return "bytes changed anywhere", bytes(data)


def mutate_text(rng, text):
    """One mutation of a map or a dump."""
    lines = text.splitlines(keepends=True)
    kind = rng.choice(("truncated", "lines dropped", "digits changed", "garbage", "long line"))
    if kind == "truncated":
        return "truncated", text[:rng.randrange(len(text) + 1)]
    if kind == "lines dropped":
        kept = [line for line in lines if rng.random() > 0.3]
        return "lines dropped", "".join(kept)
    if kind == "digits changed":
        chars = list(text)
        for _ in range(rng.randint(1, 20)):
            at = rng.randrange(len(chars))
            if chars[at] in "0123456789abcdefABCDEF":
                chars[at] = rng.choice("0123456789ABCDEFfxg_-+ \u0661")
        return "digits changed", "".join(chars)
    if kind == "garbage":
        return "garbage", "".join(chr(rng.randrange(1, 0x300)) for _ in range(rng.randint(0, 400)))
    return "a long line", text + "0001:00000000 " + "F" * rng.randint(17, 5000) + " x 1\n"


def address_text(rng):
    """An address as a user might type it, well or badly formed."""
    kind = rng.choice(("hex", "HEX", "decimal", "wide", "corrupted", "corrupted", "odd"))
    value = rng.getrandbits(rng.choice((8, 32, 63, 64, 64, 65, 70)))
    if kind == "hex":
        return f"0x{value:x}"
    if kind == "HEX":
        return f"0X{value:X}"
    if kind == "decimal":
        return str(value)
    if kind == "wide":
        return rng.choice(("0x1" + "0" * 16, str(1 << 64), str((1 << 64) - 1), "0x" + "F" * 16, "0x" + "0" * 40 + "1"))
    if kind == "corrupted":
        text = list(rng.choice((f"0x{value:X}", str(value))))
        text.insert(rng.randrange(len(text) + 1), rng.choice("_+- xXgG\t\u0661\uff10\u00b2.,"))
        return "".join(text)
    return rng.choice(("", "0x", "x10", "+0x10", "-16", "DE0B908", "0x-10", "1e3", "0b101", "0o17",
                       "\u0661\u0662\u0663", "\uff11\uff12", "0x\uff21", "inf"))


def address_expected(text):
    """The statuses the tool may answer an address with: refused (2), or read (mapped or outside)."""
    valid = ADDRESS.fullmatch(text) and int(text, 0 if text[:2] in ("0x", "0X") else 10) < 1 << 64
    return {0, 1} if valid else {2}


def output_form(rng, good, inputs):
    """An output as users type it: (label, the output argument, stdin name, the statuses it may end
    with, the names it may write). Most are the plain good name."""
    form = rng.random()
    if form < 0.04:
        return "output -", "-", None, {1}, ()
    if form < 0.08:
        return "output with a trailing slash", "{work}/" + good + "/", None, {1}, ()
    if form < 0.11:
        return "output empty", "", None, {2}, ()
    if form < 0.15:
        return "output the file stdin reads", "{work}/" + inputs[0], inputs[0], {1}, ()
    if form < 0.20:
        name = "o" * 255
        return "output of 255 characters", "{work}/" + name, None, None, (name,)
    return "", "{work}/" + good, None, None, (good,)


# --- Running a case and checking the promise ------------------------------------------------------

class Case:
    def __init__(self, label, files, arguments, outputs=(), changes=(), expected=None, stdin=None):
        self.label = label          # what was done to the inputs
        self.files = files          # {name: bytes} written into the case's directory, or a callable
        self.arguments = arguments  # the command line, "{work}" standing for the directory
        self.outputs = outputs      # names the tool may write
        self.changes = changes      # names of inputs it may change when it succeeds (in place)
        self.expected = expected    # the statuses the case may end with, when known
        self.stdin = stdin          # the name of the file standard input reads, if any


def snapshot(work):
    found = {}
    for name in os.listdir(work):
        path = os.path.join(work, name)
        found[name] = read_bytes(path) if os.path.isfile(path) and not os.path.islink(path) else os.path.islink(path)
    return found


def reason(line):
    """A refusal's line, as a class: what is wrong, numbers left out."""
    what = line.split(": ", 1)[1] if ": " in line else line
    what = re.sub(r"/\S*", "PATH", what)
    what = re.sub(r"0x[0-9A-Fa-f]+|\d+", "N", what)
    return re.sub(r"\s*\(.*", "", what)[:70]


def run_case(tool, statuses, case, accepted_check=None):
    """(class, list of broken promises) of one case."""
    work = tempfile.mkdtemp(prefix="jorv-mutation-")
    try:
        files = case.files(work) if callable(case.files) else case.files
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as out:
                out.write(data)
        arguments = [argument.replace("{work}", work) for argument in case.arguments]
        before = snapshot(work)
        source = open(os.path.join(work, case.stdin), "rb") if case.stdin else subprocess.DEVNULL
        try:
            done = subprocess.run([sys.executable, "-B", "-S", os.path.join(TOOLS, tool), *arguments], stdin=source,
                                  capture_output=True, text=True, errors="replace", timeout=120)
        except subprocess.TimeoutExpired:
            return "timed out", ["the tool did not finish in 120 s"]
        finally:
            if case.stdin:
                source.close()
        after = snapshot(work)
        given = [argument for argument in arguments if not argument.startswith("--")]
        broken = []
        if done.returncode not in statuses:
            broken.append(f"exit status {done.returncode}, not one of {sorted(statuses)}")
        if "Traceback" in done.stderr:
            broken.append("a traceback")
        if case.expected is not None and done.returncode not in case.expected:
            broken.append(f"exit status {done.returncode}, expected one of {sorted(case.expected)}")
        echoed = done.stdout + done.stderr
        for text in given:
            echoed = echoed.replace(one_line(text), "") if text else echoed
        if "0x-" in echoed:
            broken.append("a negative hexadecimal number")
        if done.returncode == 0:
            kept = {name: data for name, data in before.items() if name not in case.changes}
            if {name: after.get(name) for name in kept} != kept:
                broken.append("an input changed")
            if set(after) - set(before) - set(case.outputs):
                broken.append(f"left files {sorted(set(after) - set(before) - set(case.outputs))}")
            if accepted_check:
                broken += accepted_check(work, done)
            return "accepted", broken
        lines = done.stderr.splitlines()
        if len(lines) != 1:
            broken.append(f"{len(lines)} lines on stderr")
        # A wrong command line is named by the tool itself.
        named = given + ["<stdin>"] + ([tool] if done.returncode == 2 else [])
        if lines and not any(lines[0].startswith(f"{one_line(text)}: ") for text in named):
            broken.append("the line names nothing the user gave")
        if after != before:
            broken.append("a refusal wrote or changed a file")
        if done.stdout:
            broken.append("a refusal printed on stdout")
        return f"refused ({done.returncode}): {reason(lines[0]) if lines else '?'}", broken
    finally:
        shutil.rmtree(work, ignore_errors=True)


class MutationCase(unittest.TestCase):
    def run_all(self, tool, statuses, cases, accepted_check=None):
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(lambda case: run_case(tool, statuses, case, accepted_check), cases))
        counts = collections.Counter(kind for kind, _ in results)
        print(f"\n{tool}: {len(cases)} generated cases (seed {SEED})")
        for kind, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
            print(f"  {count:5}  {kind}")
        for index, (case, (kind, broken)) in enumerate(zip(cases, results)):
            with self.subTest(case=index, mutation=case.label, seed=SEED):
                self.assertEqual(broken, [], f"{kind}; arguments {case.arguments}")


def readobj_complaints(path):
    done = subprocess.run([READOBJ, "--file-headers", "--sections", "--coff-basereloc", path],
                          capture_output=True, text=True, errors="replace")
    if done.returncode != 0 or done.stderr.strip():
        return [f"llvm-readobj: {(done.stderr.strip().splitlines() or ['exit status ' + str(done.returncode)])[0]}"]
    return []


@unittest.skipUnless(UEFI_BUILD, "JORV_UEFI_BUILD_DIR names no uefi build")
class Mutations(MutationCase):
    @classmethod
    def setUpClass(cls):
        cls.image = read_bytes(os.path.join(UEFI_BUILD, "JorvNmiButtonDxe.efi"))
        cls.symbols = read_bytes(os.path.join(UEFI_BUILD, "JorvNmiButtonDxe.debug"))
        cls.map = read_bytes(os.path.join(UEFI_BUILD, "JorvNmiButtonDxe.map")).decode()
        cls.pe = pefile.PeImage(cls.image)
        text = next(section for section in cls.pe.sections if section.name == ".text")
        cls.code = (text.rva, text.rva + text.size)

    def rng(self, tool):
        return random.Random(f"{SEED}:{tool}")

    @unittest.skipUnless(READOBJ, "llvm-readobj is not installed")
    def test_make_ffs(self):
        rng = self.rng("make-ffs")
        command = ["--guid", DRIVER_GUID, "--name", "JorvNmiButtonDxe", "--version-file", "{work}/Version.txt",
                   "--depex", "TRUE", "--image", "{work}/Driver.efi", "--output"]
        cases = []
        for _ in range(CASES):
            label, image = mutate_pe(rng, self.image)
            files = {"Driver.efi": image, "Version.txt": b"1.0\n"}
            clash = rng.random()
            if clash < 0.08:
                cases.append(Case(label + ", output the image", files, command + ["{work}/Driver.efi"], expected={1}))
            elif clash < 0.12:
                cases.append(Case(label + ", output a link to the image", self.linked(files, "Driver.efi", "Out.ffs"),
                                  command + ["{work}/Out.ffs"], expected={1}))
            elif clash < 0.15:
                cases.append(Case(label + ", output the version file", files, command + ["{work}/Version.txt"],
                                  expected={1}))
            else:
                form, output, stdin, expected, outputs = output_form(rng, "Driver.ffs", ["Driver.efi", "Version.txt"])
                cases.append(Case(f"{label}, {form}" if form else label, files, command + [output], outputs=outputs,
                                  expected=expected, stdin=stdin))

        def packed_pe_reads(work, done):
            # The firmware file's PE32 section holds the image byte for byte, and another reader takes it.
            written = [name for name in os.listdir(work) if name in ("Driver.ffs", "o" * 255)]
            if len(written) != 1:
                return [f"no single output written: {written}"]
            try:
                packed = pi.FirmwareFile(read_bytes(os.path.join(work, written[0])), "Driver.ffs", 1)
                body = packed.section_of_type(pi.SECTION_PE32).body
            except (pi.ImageError, AttributeError) as error:
                return [f"the firmware file does not read back: {error}"]
            if body != read_bytes(os.path.join(work, "Driver.efi")):
                return ["the PE32 section is not the image"]
            path = os.path.join(work, "Packed.efi")
            with open(path, "wb") as out:
                out.write(body)
            return readobj_complaints(path)
        self.run_all("make-ffs.py", {0, 1, 2}, cases, packed_pe_reads)

    def test_shrink_pe_headers(self):
        rng = self.rng("shrink-pe-headers")
        cases = []
        for _ in range(CASES):
            label, image = mutate_pe(rng, self.image)
            files = {"Driver.efi": image}
            form = rng.random()
            if form < 0.25:
                cases.append(Case(label + ", in place", files, ["{work}/Driver.efi"], changes=("Driver.efi",)))
            elif form < 0.32:
                cases.append(Case(label + ", output a link to the input", self.linked(files, "Driver.efi", "Out.efi"),
                                  ["{work}/Driver.efi", "{work}/Out.efi"], expected={1}))
            elif form < 0.36:
                cases.append(Case(label + ", a directory as output", files, ["{work}/Driver.efi", "{work}"],
                                  expected={1}))
            else:
                form, output, stdin, expected, outputs = output_form(rng, "Short.efi", ["Driver.efi"])
                cases.append(Case(f"{label}, {form}" if form else label, files, ["{work}/Driver.efi", output],
                                  outputs=outputs, expected=expected, stdin=stdin))

        def still_an_image(work, done):
            written = [name for name in ("Short.efi", "o" * 255) if os.path.exists(os.path.join(work, name))]
            out = os.path.join(work, written[0] if written else "Driver.efi")
            try:
                pefile.PeImage(read_bytes(out))
            except pefile.ImageError as error:
                return [f"the shortened image does not read back: {error}"]
            return []
        self.run_all("shrink-pe-headers.py", {0, 1, 2}, cases, still_an_image)

    def test_image_version(self):
        rng = self.rng("image-version")
        cases = []
        for _ in range(CASES):
            label, image = mutate_pe(rng, self.image)
            form = rng.random()
            if form < 0.05:
                cases.append(Case(label + ", read from stdin", {"Driver.efi": image}, ["-"], stdin="Driver.efi"))
            elif form < 0.10:
                arguments = rng.choice([[], [""], ["{work}/Driver.efi", "{work}/Driver.efi"], ["--no-such-option"]])
                cases.append(Case(f"{label}, command line {arguments}", {"Driver.efi": image}, arguments,
                                  expected={2}))
            elif form < 0.13:
                cases.append(Case(f"{label}, {rng.choice(['--help', '--version'])}", {"Driver.efi": image},
                                  [rng.choice(["--help", "--version"])], expected={0}))
            else:
                cases.append(Case(label, {"Driver.efi": image}, ["{work}/Driver.efi"]))

        def the_header_version(work, done):
            if done.stdout.startswith(("usage:", "image-version.py ")):
                return []
            try:
                major, minor = pefile.PeImage(read_bytes(os.path.join(work, "Driver.efi"))).version
            except pefile.ImageError as error:
                return [f"printed a version of an image the reader refuses: {error}"]
            return [] if done.stdout == f"{major}.{minor}\n" else [f"printed {done.stdout!r}, not {major}.{minor}"]
        self.run_all("image-version.py", {0, 1, 2}, cases, the_header_version)

    def test_jorv_symbolize(self):
        rng = self.rng("jorv-symbolize")
        base = 0xDE0A000
        files = {"S.debug": self.symbols, "S.efi": self.image, "S.map": self.map.encode()}
        paths = ["--symbols", "{work}/S.debug", "--image", "{work}/S.efi", "--map", "{work}/S.map"]
        cases = []
        for _ in range(CASES):
            kind = rng.choice(("symbols", "image", "map", "address", "address", "dump"))
            rip = f"0x{base + rng.randrange(*self.code):X}"
            mutated = dict(files)
            if kind == "symbols":
                label, mutated["S.debug"] = mutate_pe(rng, self.symbols)
                cases.append(Case(f"symbol file {label}", mutated, paths + ["--", rip, f"0x{base:X}"]))
            elif kind == "image":
                label, mutated["S.efi"] = mutate_pe(rng, self.image)
                cases.append(Case(f"image {label}", mutated, paths + ["--", rip, f"0x{base:X}"]))
            elif kind == "map":
                label, text = mutate_text(rng, self.map)
                mutated["S.map"] = text.encode("utf-8", "surrogatepass")
                cases.append(Case(f"map {label}", mutated, paths + ["--", rip, f"0x{base:X}"]))
            elif kind == "address":
                texts = [address_text(rng), rng.choice((f"0x{base:X}", address_text(rng)))]
                expected = {2} if {2} in (address_expected(texts[0]), address_expected(texts[1])) else {0, 1}
                cases.append(Case(f"addresses {texts!r}", files, paths + ["--", *texts], expected=expected))
            else:
                label, dump = mutate_text(rng, self.dump(rng, base))
                mutated["dump.txt"] = dump.encode("utf-8", "surrogatepass")
                cases.append(Case(f"dump {label}", mutated, paths + ["--", "{work}/dump.txt"]))

        def mapped(work, done):
            return [] if re.match(r"(exception 0x[0-9A-F]+ \(.*\)\n)?RVA 0x[0-9A-F]+ in ", done.stdout) else [
                f"an answer that is not a mapping: {done.stdout[:80]!r}"]
        self.run_all("jorv-symbolize", {0, 1, 2}, cases, mapped)

    def dump(self, rng, base):
        rip = base + rng.choice((rng.randrange(*self.code), rng.randrange(1 << 20), 0))
        entry = base + rng.choice((self.pe.entry_point, self.pe.entry_point, 0x1234))
        kind = rng.choice(("03(#BP - Breakpoint)", "0D(#GP - General Protection)", "0E(#PF - Page-Fault)"))
        return (f"!!!! X64 Exception Type - {kind}  CPU Apic ID - 00000000 !!!!\r\n"
                f"RIP  - {rip:016X}, CS  - 0000000000000038, RFLAGS - 0000000000000206\r\n"
                f"!!!! Find image based on IP(0x{rip:X}) (No PDB)  (ImageBase={base:016X}, "
                f"EntryPoint={entry:016X}) !!!!\r\n")

    @staticmethod
    def linked(files, target, link):
        def write(work):
            os.symlink(os.path.join(work, target), os.path.join(work, link))
            return files
        return write


class AddressOracle(unittest.TestCase):
    def test_the_oracle_reads_addresses_as_the_tool_documents_them(self):
        read, refused = {0, 1}, {2}
        for text, expected in (("0x10", read), ("0X1f", read), ("16", read), ("0x" + "f" * 16, read),
                               ("0x1" + "0" * 16, refused), ("1_0", refused), ("+1", refused), ("\u0661", refused),
                               ("\u00b2", refused), ("", refused), ("0x", refused), ("DE0B908", refused)):
            with self.subTest(text):
                self.assertEqual(address_expected(text), expected)
