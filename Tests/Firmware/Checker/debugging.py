# SPDX-License-Identifier: MIT
"""The debugging path end to end: the firmware's exception report captured on COM1, mapped by
Tools/Firmware/jorv-symbolize with the symbol file `make image` wrote, must name the expected
function, file and line, at the image base the application saw."""
import os
import re
import subprocess
import sys


def check_symbolization(results, run, expected, source_root):
    lines = open(os.path.join(run, "report.txt"), errors="replace").read().splitlines()
    facts = dict(line[5:].split(" ", 1) for line in lines if line.startswith("fact ") and " " in line[5:])
    symbols = os.path.join(source_root, "build", "uefi", f"{expected['image']}.debug")
    result = subprocess.run([sys.executable, "-B", os.path.join(source_root, "Tools", "Firmware", "jorv-symbolize"),
                             "--symbols", symbols, os.path.join(run, "com1.bin")], capture_output=True, text=True)
    output = (result.stdout + result.stderr).splitlines()
    results.check(result.returncode == 0, "debugging: jorv-symbolize maps the firmware's exception report", output)
    base = re.search(r"image base (0x[0-9A-F]+)\)", result.stdout)
    results.check(base is not None and int(base.group(1), 16) == int(facts.get("image-base", "-1"), 16),
                  "debugging: the report's image base is where the firmware loaded the image",
                  [f"report: {base.group(1) if base else None}", f"loaded: {facts.get('image-base')}"])
    frames = re.findall(r"^  #\d+ (.+?) at (\S+):(\d+)", result.stdout, re.M)
    function, path, line = expected["frame"]
    results.check(frames and frames[-1] == (function, path, str(line)),
                  f"debugging: the breakpoint maps to {function} at {path}:{line}", output)
