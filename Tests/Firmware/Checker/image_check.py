# SPDX-License-Identifier: MIT
"""Checks a firmware image with the driver inside through UEFIExtract (Debian's uefitool-cli), a
firmware-image parser written elsewhere: no complaint about the image, the driver's file with its
four sections, and the PE32 it extracts is the shipped image byte for byte."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from .check import Results

SECTIONS = ["DXE dependency", "PE32 image", "UI", "Version"]
PE32_SECTION = "10"


def uefiextract(*args, cwd):
    # Its exit status is 0 whether or not the image is sound: what it prints is the verdict.
    done = subprocess.run(["UEFIExtract", *args], cwd=cwd, capture_output=True, text=True, errors="replace")
    return (done.stdout + done.stderr).strip()


def driver_rows(report, guid):
    """The report's row for the file and the rows nested directly below it."""
    rows = [line.split("|") for line in report.splitlines()[1:] if line.count("|") >= 5]
    for index, row in enumerate(rows):
        if guid in row[5]:
            depth = len(row[5].strip().split(" ")[0])
            children = []
            for child in rows[index + 1:]:
                name = child[5].strip()
                level = len(name) - len(name.lstrip("-"))
                if level <= depth:
                    break
                if level == depth + 1:
                    children.append(child)
            return row, children
    return None, []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True, help="the firmware image with the driver inside")
    parser.add_argument("--driver", required=True, help="the shipped driver image (.efi)")
    parser.add_argument("--summary", required=True, help="add-driver's summary of the image")
    args = parser.parse_args()
    summary = json.load(open(args.summary))
    results = Results(f"firmware-image {args.image}")
    guid, volume = summary["file"], summary["dxe_volume"]
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, "image.fd")
        shutil.copyfile(args.image, image)
        said = uefiextract("image.fd", "report", cwd=work)
        results.check(said == "", "UEFIExtract: no complaint about the image", said.splitlines()[:10])
        report = open(image + ".report.txt", errors="replace").read() if os.path.exists(image + ".report.txt") else ""
        row, children = driver_rows(report, guid)
        if results.check(row is not None, f"UEFIExtract: the image holds file {guid}"):
            results.check(row[1].strip() == "DXE driver" and row[-1].strip() == "JorvNmiButtonDxe",
                          "UEFIExtract: it is a DXE driver named JorvNmiButtonDxe", ["|".join(row)])
            kinds = [child[1].strip() for child in children]
            results.check(kinds == SECTIONS, "UEFIExtract: its sections are " + ", ".join(SECTIONS),
                          [f"found: {kinds}"])
            volumes = [line for line in report.splitlines() if re.search(rf"\| -+ {volume}", line)]
            results.check(len(volumes) == 1, f"UEFIExtract: the DXE volume {volume} is in the image once")
        said = uefiextract("image.fd", guid, "-o", "pe32", "-m", "body", "-t", PE32_SECTION, cwd=work)
        bodies = [os.path.join(root, name) for root, _, names in os.walk(os.path.join(work, "pe32")) for name in names]
        shipped = open(args.driver, "rb").read()
        same = len(bodies) == 1 and open(bodies[0], "rb").read() == shipped
        results.check(same, "UEFIExtract: the PE32 section it extracts is the shipped image, byte for byte",
                      [f"extracted: {bodies}", said])
    print(f"{results.scenario}: {results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
