# SPDX-License-Identifier: MIT
"""add-driver on seeded mutations of images, driver files and command lines: every case must be
a sound refusal or a sound acceptance (see add_driver_runs). A short run by default; ask for more
with JORV_MUTATION_CASES=N (and another seed with JORV_MUTATION_SEED=S). The counts by class are
printed for the record, never asserted."""
import collections
import concurrent.futures
import os
import random
import sys
import unittest

from add_driver_images import (LZMA_PROPERTIES, OVMF_CODE, depex_driver, dxe_volume_content, dxe_volume_leaving,
                               image_with_next_file, large_header, nested_image, refile, sectioned_driver,
                               with_file_system, with_volume_alignment, with_volume_revision)
from add_driver_runs import Workspace, acceptance_faults, refusal_faults, run_tool
from builders import (COMPRESSED_FILE, DRIVER_GUID, DXE_VOLUME, FILE_TYPE_VOLUME_IMAGE, OUTER_VOLUME, PEI_VOLUME,
                      driver_ffs, dxe_volume, firmware_image, lzma_section, pe_image, pi, raw_file, read_bytes,
                      volume)

CASES = int(os.environ.get("JORV_MUTATION_CASES", "40"))
SEED = int(os.environ.get("JORV_MUTATION_SEED", "20261225"))
WORKERS = 3
OVMF_SHARE = 40                  # one case on Debian's OVMF image per this many (they take seconds each)


def header_spans(data):
    """(start, length) of every volume, file and section header in a buffer of sections (the
    content of the image's compressed section), where a mutation reaches the reader's checks."""
    spans = []

    def of_volume(vol, base):
        spans.append((base, vol.files_start))
        for offset, entry in vol.files:
            spans.append((base + offset, entry.header_size))
            of_sections(entry.sections or (), base + offset + entry.header_size)

    def of_sections(sections, base):
        offset = 0
        for section in sections:
            spans.append((base + offset, section.header_size + (pi.GUIDED_HEADER.size if section.guided else 0)))
            if section.volume is not None:
                of_volume(section.volume, base + offset + section.header_size)
            offset = pi.align(offset + len(section.raw), 4)

    of_sections(pi.read_sections(data, "content"), 0)
    return spans


def flip(data, rng, offset=None):
    data = bytearray(data)
    offset = rng.randrange(len(data)) if offset is None else offset
    data[offset] ^= rng.randrange(1, 256)
    return bytes(data)


def image_of(content):
    compressed = pi.file_bytes(pi.guid_bytes(COMPRESSED_FILE), FILE_TYPE_VOLUME_IMAGE, 0,
                               lzma_section(content, pi.lzma_compress(content, LZMA_PROPERTIES)), 1)
    return volume([compressed], 0x8000, OUTER_VOLUME)


CONTENT = dxe_volume_content()
SPANS = header_spans(CONTENT)
# The outer volume's header with its name, its file's header, the section and GUID-defined headers.
TOP_HEADERS = pi.FV_HEADER.size + 2 * pi.FV_BLOCK.size + pi.FV_EXT_HEADER_SIZE + pi.FILE_HEADER.size + 4 + \
    pi.GUIDED_HEADER.size + pi.LZMA_HEADER_SIZE
DRIVER_SECTION_HEADERS = [start for start, _ in header_spans(driver_ffs()[pi.FILE_HEADER.size:])]


# --- Generators: each returns (image, driver file, extra arguments, setup) ---------------------
def image_byte(rng):
    """A flip anywhere, or in the outer volume's header, its file's or its compressed section's."""
    image = rng.choice([firmware_image(), image_with_next_file()])
    offset = rng.choice([None, rng.randrange(TOP_HEADERS)])
    return flip(image, rng, offset), driver_ffs(), (), None


def inner_header_byte(rng):
    start, length = rng.choice(SPANS)
    return image_of(flip(CONTENT, rng, start + rng.randrange(length))), driver_ffs(), (), None


def inner_size_field(rng):
    start, _ = rng.choice(SPANS)
    content = bytearray(CONTENT)
    value = rng.choice([0, 1, 0xFFFFFF, rng.randrange(1 << 24), len(CONTENT) - start])
    content[start:start + 3] = value.to_bytes(3, "little")
    return image_of(bytes(content)), driver_ffs(), (), None


def truncated_image(rng):
    image = firmware_image()
    return image[:rng.randrange(len(image))], driver_ffs(), (), None


def lzma_header(rng):
    stream = bytearray(pi.lzma_compress(CONTENT, LZMA_PROPERTIES))
    field = rng.choice([(0, 1), (1, 4), (5, 8)])
    values = [0, 0xFF, rng.randrange(1 << (8 * field[1])), (1 << (8 * field[1])) - 1, len(CONTENT) * 2, 0x80000000]
    value = rng.choice(values) & ((1 << (8 * field[1])) - 1)
    stream[field[0]:field[0] + field[1]] = value.to_bytes(field[1], "little")
    compressed = pi.file_bytes(pi.guid_bytes(COMPRESSED_FILE), FILE_TYPE_VOLUME_IMAGE, 0,
                               lzma_section(b"", bytes(stream)), 1)
    return volume([compressed], 0x8000, OUTER_VOLUME), driver_ffs(), (), None


def driver_byte(rng):
    return firmware_image(), flip(driver_ffs(), rng), (), None


def driver_data_byte(rng):
    """A flip in the file's data (often a section header), the checksums made right again, so the
    checks below them run."""
    ffs = driver_ffs()
    offset = rng.choice([None, rng.choice(DRIVER_SECTION_HEADERS) + rng.randrange(4)])
    data = flip(ffs[pi.FILE_HEADER.size:], rng, offset)
    return firmware_image(), refile(ffs, data=data), (), None


def driver_attributes(rng):
    return firmware_image(), refile(driver_ffs(), attributes=rng.randrange(256) & ~pi.FILE_ATTRIB_LARGE), (), None


def driver_type(rng):
    return firmware_image(), refile(driver_ffs(), kind=rng.randrange(256)), (), None


def driver_length(rng):
    ffs = driver_ffs()
    cut = rng.choice([ffs[:rng.randrange(len(ffs))], ffs + bytes(rng.randrange(1, 64))])
    return firmware_image(), cut, (), None


def depex(rng):
    alphabet = [bytes([code]) for code in range(0x0B)] + [bytes([rng.randrange(256)])]
    guid = rng.randbytes(16)
    words = []
    for _ in range(rng.randrange(0, 6)):
        word = rng.choice(alphabet)
        words.append(word + (guid[:rng.choice([16, 16, 16, rng.randrange(16)])] if word[0] <= 2 else b""))
    if rng.random() < 0.8:
        words.append(bytes([pi.DEPEX_END]))
    return firmware_image(), depex_driver(b"".join(words)), (), None


def sections(rng):
    kinds = list(pi.SECTION_NAMES) + [0x00, 0x1A, 0x1D, 0xFF]
    chosen = [(pi.SECTION_PE32, pe_image())] if rng.random() < 0.8 else []
    for _ in range(rng.randrange(0, 4)):
        kind = rng.choice(kinds)
        chosen.append((kind, "JorvNmiButtonDxe\0".encode("utf-16-le") if rng.random() < 0.5 else rng.randbytes(6)))
    rng.shuffle(chosen)
    return firmware_image(), sectioned_driver(chosen), (), None


def placement(rng):
    """Alignment attributes and header forms against volumes of either file system and alignment."""
    filler = raw_file("66666666-7777-8888-9999-000000000000", pi.FILE_TYPE_DRIVER, bytes(rng.randrange(0x800)))
    dxe = with_volume_alignment(dxe_volume([filler], length=0x30000), rng.randrange(18))
    if rng.random() < 0.5:
        dxe = with_file_system(dxe, pi.FILE_SYSTEM_3)
    attributes = pi.FILE_ATTRIB_CHECKSUM | rng.randrange(8) << pi.FILE_ATTRIB_ALIGNMENT_SHIFT
    if rng.random() < 0.1:
        attributes |= pi.FILE_ATTRIB_DATA_ALIGNMENT_2
    ffs = refile(driver_ffs(), attributes=attributes)
    return firmware_image(dxe, outer_length=0x10000), large_header(ffs) if rng.random() < 0.3 else ffs, (), None


def nesting(rng):
    return nested_image(rng.randrange(1, 16)), driver_ffs(), (), None


def volume_option(rng):
    name = rng.choice([DXE_VOLUME, PEI_VOLUME, OUTER_VOLUME, DXE_VOLUME.lower(), "not-a-guid", DRIVER_GUID])
    extra = ("--volume", name) + (("--allow-non-dxe-volume",) if rng.random() < 0.5 else ())
    return firmware_image(), driver_ffs(), extra, None


def paths(rng):
    """The outputs aimed at the inputs, at each other, through links, or into nowhere."""
    targets = ["in.fd", "driver.ffs", "out.fd", "link-in", "link-driver", "hard-driver", "missing/x", "dir", "s.json"]
    summary = rng.choice(targets + [None])

    def setup(work, named):
        os.symlink(named["image"], os.path.join(work, "link-in"))
        os.symlink(named["driver"], os.path.join(work, "link-driver"))
        os.link(named["driver"], os.path.join(work, "hard-driver"))
        os.mkdir(os.path.join(work, "dir"))

    extra = ("--summary", "{work}/" + summary) if summary else ()
    return firmware_image(), driver_ffs(), extra, setup, rng.choice(targets)


def volume_revision(rng):
    revision = rng.choice([0, 1, 2, 3, 0xFF, rng.randrange(256)])
    return firmware_image(with_volume_revision(dxe_volume(), revision)), driver_ffs(), (), None


def free_tail(rng):
    """The driver leaving 0 to 40 bytes of free space at the volume's end."""
    ffs = refile(driver_ffs(), attributes=pi.FILE_ATTRIB_CHECKSUM)
    return firmware_image(dxe_volume_leaving(rng.randrange(0, 48, 8), ffs)), ffs, (), None


def command_line(rng):
    """Command lines as users mistype them: empty values, "-" or a directory as an output, standard
    input from the output, a name as long as the file system takes."""
    form = rng.choice(["empty volume", "empty summary", "dash output", "dash summary", "slash output",
                       "slash summary", "stdin is the output", "long output", "long summary"])
    extra, output, stdin, setup = (), "out.fd", None, None
    if form.startswith("empty"):
        extra = (f"--{form.split()[1]}", "")
    elif form == "dash output":
        output = "-"
    elif form == "dash summary":
        extra = ("--summary", "-")
    elif form == "slash output":
        output = "out.fd/"
    elif form == "slash summary":
        extra = ("--summary", "{work}/s.json/")
    elif form == "stdin is the output":
        output, stdin = "in.fd", "in.fd"
    elif form == "long output":
        output = "o" * rng.choice([200, 250, 255])
    else:
        extra = ("--summary", "{work}/" + "s" * 255)
    return firmware_image(), driver_ffs(), extra, setup, output, stdin


def ovmf_byte(rng):
    image = read_bytes(OVMF_CODE)
    # The outer volume's headers and the compressed section's, or anywhere.
    offset = rng.choice([rng.randrange(0xB8), rng.randrange(len(image))])
    return flip(image, rng, offset), driver_ffs(), (), None


GENERATORS = [image_byte, inner_header_byte, inner_size_field, truncated_image, lzma_header, driver_byte,
              driver_data_byte, driver_attributes, driver_type, driver_length, depex, sections, placement, nesting,
              volume_option, paths, volume_revision, free_tail, command_line]


def run_case(index, generator, seed):
    rng = random.Random(seed)
    made = generator(rng)
    image, ffs, extra, setup = made[:4]
    output = made[4] if len(made) > 4 else "out.fd"
    stdin = made[5] if len(made) > 5 else None
    with Workspace() as work:
        run = run_tool(work, image, ffs, *extra, setup=setup, output=output, stdin=stdin)
        if run.done.returncode == 1:
            outcome, faults = "refused", refusal_faults(run)
        elif run.done.returncode == 2:
            outcome, faults = "usage", refusal_faults(run, status=2)
        elif run.done.returncode == 0:
            outcome, faults = "accepted", acceptance_faults(run, DRIVER_GUID)
        else:
            outcome, faults = "fault", [f"exit status {run.done.returncode}: {run.done.stderr.strip()[:300]}"]
    return generator.__name__, outcome, [f"case {index} ({generator.__name__}, seed {seed}): {fault}"
                                         for fault in faults]


class Mutations(unittest.TestCase):
    def test_every_case_is_a_sound_refusal_or_a_sound_acceptance(self):
        rng = random.Random(SEED)
        cases = [(index, GENERATORS[index % len(GENERATORS)], rng.randrange(1 << 32)) for index in range(CASES)]
        if os.path.exists(OVMF_CODE):
            cases += [(CASES + index, ovmf_byte, rng.randrange(1 << 32))
                      for index in range(max(1, CASES // OVMF_SHARE))]
        counts, faults = collections.Counter(), []
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            for kind, outcome, found in pool.map(lambda case: run_case(*case), cases):
                counts[kind, outcome] += 1
                faults += found
        by_outcome = collections.Counter()
        for (_, outcome), count in counts.items():
            by_outcome[outcome] += count
        print(f"\nadd-driver mutation cases: {sum(counts.values())} (seed {SEED}): " +
              ", ".join(f"{outcome} {count}" for outcome, count in sorted(by_outcome.items())), file=sys.stderr)
        for kind in sorted({kind for kind, _ in counts}):
            print(f"  {kind}: " + ", ".join(f"{outcome} {count}" for (name, outcome), count in sorted(counts.items())
                                            if name == kind), file=sys.stderr)
        self.assertEqual(faults, [], "\n".join(faults[:20]))


if __name__ == "__main__":
    unittest.main()
