# SPDX-License-Identifier: MIT
"""add-driver run as a user runs it, in a fresh directory, and its contract checked for the run:
a refusal is exit status 1 with one stderr line naming a path the user gave, nothing written and
the inputs unchanged; an acceptance is an image UEFIExtract finds no new fault in, that holds the
driver, and in which every other file keeps its offset. A run is a process of its own, or, where a
suite checks many inputs, the tool's command called in this process the way its script calls it."""
import collections
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile

from builders import TOOLS, add_driver, pi, read_bytes
from jorvfw import userfiles

UEFIEXTRACT = shutil.which("UEFIExtract")


class Run:
    def __init__(self, done, work, paths, inputs, listing):
        self.done, self.work, self.paths, self.inputs, self.listing = done, work, paths, inputs, listing

    @property
    def stderr_lines(self):
        return self.done.stderr.splitlines()


def run_tool(work, image, ffs, *extra, output="out.fd", setup=None, stdin=None, in_process=False):
    """Writes the inputs into work, runs the tool, and returns what it did. setup(work, paths) may
    prepare links or directories first; extra arguments may name files in work as {name}. With
    stdin (a name in work), the image is given as "-" and read from that file. in_process runs the
    command here rather than in a process of its own."""
    paths = {"image": os.path.join(work, "in.fd"), "driver": os.path.join(work, "driver.ffs"),
             "output": output if output == "-" else os.path.join(work, output)}
    for key, data in (("image", image), ("driver", ffs)):
        with open(paths[key], "wb") as out:
            out.write(data)
    if setup:
        setup(work, paths)
    inputs = {path: read_bytes(path) for path in (paths["image"], paths["driver"]) if os.path.isfile(path)}
    listing = snapshot(work)
    arguments = [argument.format(work=work) for argument in extra]
    paths.update({f"argument {index}": argument for index, argument in enumerate(arguments)
                  if work in argument or argument == "-"})
    argv = ["-" if stdin else paths["image"], paths["driver"], paths["output"], *arguments]
    if in_process:
        return Run(run_in_process(argv, os.path.join(work, stdin) if stdin else None), work, paths, inputs, listing)
    source = open(os.path.join(work, stdin), "rb") if stdin else subprocess.DEVNULL
    try:
        done = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "add-driver.py"), *argv],
                              stdin=source, capture_output=True, text=True, errors="replace", timeout=300)
    finally:
        if stdin:
            source.close()
    return Run(done, work, paths, inputs, listing)


def run_in_process(argv, stdin=None):
    """add-driver's command on argv in this process, as its script runs it (userfiles.run), with
    what it would print captured and its exit status: a CompletedProcess like subprocess.run's."""
    out, err = io.TextIOWrapper(io.BytesIO(), encoding="utf-8"), io.StringIO()
    source = io.TextIOWrapper(open(stdin, "rb") if stdin else io.BytesIO())
    saved_stdin = sys.stdin
    sys.stdin = source
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                status = userfiles.run(add_driver.main, argv, tool="add-driver")
            except SystemExit as stop:   # argparse's way out
                status = stop.code if isinstance(stop.code, int) else 1
    finally:
        sys.stdin = saved_stdin
        source.close()
    out.flush()
    said = out.buffer.getvalue().decode("utf-8", "replace")
    return subprocess.CompletedProcess(["add-driver", *argv], status, said, err.getvalue())


def snapshot(work):
    """Every name under work with what it is and holds, links not followed."""
    seen = {}
    for root, directories, names in os.walk(work):
        for name in directories + names:
            path = os.path.join(root, name)
            if os.path.islink(path):
                seen[path] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                seen[path] = ("file", read_bytes(path))
            else:
                seen[path] = ("directory", None)
    return seen


def refusal_faults(run, names=None, status=1):
    """What is wrong with run as a refusal (an empty list when it is a sound one); a wrong command
    line is one too, with status 2."""
    faults = []
    lines = run.stderr_lines
    if run.done.returncode != status:
        faults.append(f"exit status {run.done.returncode}, not {status}")
    if len(lines) != 1:
        faults.append(f"{len(lines)} stderr lines, not one: {lines[:5]}")
    elif not lines[0].startswith("add-driver: "):
        faults.append(f"stderr does not start with the tool's name: {lines[0]}")
    elif status == 1 and not any(f"add-driver: {path}" in lines[0] for path in names or run.paths.values()):
        faults.append(f"stderr names no path the user gave: {lines[0]}")
    if "Traceback" in run.done.stderr or ".tmp-" in run.done.stderr:
        faults.append("stderr shows a traceback or a temporary file")
    if run.done.stdout:
        faults.append(f"stdout is not empty: {run.done.stdout[:200]}")
    if snapshot(run.work) != run.listing:
        faults.append(f"the directory changed: {sorted(set(snapshot(run.work)) ^ set(run.listing))}")
    return faults


def uefiextract_faults(path):
    """UEFIExtract's complaints about an image, and its report's rows."""
    work = os.path.dirname(path)
    done = subprocess.run(["UEFIExtract", os.path.basename(path), "report"], cwd=work, capture_output=True,
                          text=True, errors="replace", timeout=300)
    report_path = path + ".report.txt"
    report = read_bytes(report_path).decode("utf-8", "replace") if os.path.exists(report_path) else ""
    if os.path.exists(report_path):
        os.unlink(report_path)
    said = [line for line in (done.stdout + done.stderr).splitlines() if line.strip()]
    rows = [[cell.strip() for cell in line.split("|")] for line in report.splitlines()[1:] if line.count("|") >= 5]
    return said, rows


def file_offsets(image):
    return {place: entry.name for place, entry in add_driver.file_places(pi.read_image(image)).items()
            if entry.type != pi.FILE_TYPE_PAD}


def acceptance_faults(run, driver_guid):
    """What is wrong with run as an acceptance (an empty list when it is a sound one)."""
    faults = []
    if run.done.returncode != 0:
        return [f"exit status {run.done.returncode}: {run.done.stderr.strip()[:300]}"]
    for path, data in run.inputs.items():
        if read_bytes(path) != data:
            faults.append(f"the input {path} changed")
    output = run.paths["output"]
    if not os.path.isfile(output):
        return faults + ["no output written"]
    result, image = read_bytes(output), run.inputs[run.paths["image"]]
    if len(result) != len(image):
        faults.append(f"the output is {len(result):#x} bytes, the input {len(image):#x}")
    before, after = file_offsets(image), file_offsets(result)
    moved = [f"{pi.guid_text(name)} at {place[1]:#x}" for place, name in before.items()
             if after.get(place) != name and pi.guid_text(name) != driver_guid]
    if moved:
        faults.append(f"files moved or lost: {moved[:5]}")
    if [pi.guid_text(name) for name in after.values()].count(driver_guid) != 1:
        faults.append("the output does not hold the driver exactly once")
    faults += placement_faults(result, driver_guid)
    if UEFIEXTRACT:
        shutil.copyfile(run.paths["image"], os.path.join(run.work, "check-in.fd"))
        said_before, rows_before = uefiextract_faults(os.path.join(run.work, "check-in.fd"))
        # Under a short name of its own: UEFIExtract names its report after the image.
        shutil.copyfile(output, os.path.join(run.work, "check-out.fd"))
        said_after, rows_after = uefiextract_faults(os.path.join(run.work, "check-out.fd"))
        new = collections.Counter(said_after) - collections.Counter(said_before)
        if new:
            faults.append(f"UEFIExtract complains: {list(new)[:5]}")
        found = [row for row in rows_after if driver_guid in row[5]]
        if len(found) != 1 or found[0][1] != "DXE driver":
            faults.append(f"UEFIExtract does not find the driver once as a DXE driver: {found[:3]}")
        # Where UEFIExtract gives offsets (files of top-level volumes), they stay.
        placed = {(row[2], row[5]) for row in rows_after if row[0] == "File" and row[2] != "N/A"}
        lost = [row[5] for row in rows_before if row[0] == "File" and row[2] != "N/A" and driver_guid not in row[5]
                and "Padding" not in row[5] and (row[2], row[5]) not in placed]
        if lost:
            faults.append(f"UEFIExtract finds files moved: {lost[:5]}")
    return faults


def placement_faults(result, driver_guid):
    """Where the driver sits in the written image: at a file boundary, its data aligned as its
    attributes ask within a volume aligned as much, written as a complete file of that volume's
    polarity, and followed by no free space too small for a file header."""
    try:
        volumes = pi.read_image(result)
    except pi.ImageError as error:
        return [f"the output does not read back: {error}"]
    found = [(path[-1], offset, entry) for _, path in add_driver.all_volumes(volumes)
             for offset, entry in path[-1].files if pi.guid_text(entry.name) == driver_guid]
    if len(found) != 1:
        return []
    volume, offset, entry = found[0]
    faults = []
    if offset % 8:
        faults.append(f"the driver's file at {offset:#x} is not on an 8-byte boundary")
    if (offset + entry.header_size) % entry.alignment or entry.alignment > volume.alignment:
        faults.append(f"the driver's data at {offset + entry.header_size:#x} is not aligned to {entry.alignment:#x} "
                      f"in a volume aligned to {volume.alignment:#x}")
    if entry.raw[pi.FILE_STATE_OFFSET] != pi.file_state(volume.polarity):
        faults.append(f"the driver's state {entry.raw[pi.FILE_STATE_OFFSET]:#04x} is not that of a complete file")
    tail = volume.length - pi.align(offset + len(entry.raw), 8)
    if offset == max(place for place, _ in volume.files) and 0 < tail < pi.FILE_HEADER.size:
        faults.append(f"{tail:#x} bytes of free space after the driver, too few for a file header")
    return faults


class Workspace:
    """A fresh directory for one run."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="add-driver-")
        return self.path

    def __exit__(self, *_):
        shutil.rmtree(self.path, ignore_errors=True)
