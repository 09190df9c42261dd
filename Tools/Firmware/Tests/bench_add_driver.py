#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long add-driver takes on a DXE volume of many small pad files: its parse must stay linear.

  python3 -B -m Tests.bench_add_driver [FILES]      (from Tools/Firmware; default 250000)

Prints the file count, the seconds add-driver took, and files per second."""
import os
import subprocess
import sys
import tempfile
import time

from Tests.builders import DXE_VOLUME, TOOLS, driver_ffs, pi, raw_file, volume


def pad_volume(count):
    pad = pi.file_bytes(b"\xff" * 16, pi.FILE_TYPE_PAD, 0, b"", 1)
    core = raw_file("D6A2CB7F-6A18-4E2F-B43B-9920A733700A", pi.FILE_TYPE_DXE_CORE, b"core" * 64)
    length = pi.align(0x1000 + len(core) + count * len(pad) + 0x2000, 0x1000)
    return volume([core] + [pad] * count, length, DXE_VOLUME)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 250000
    with tempfile.TemporaryDirectory() as work:
        image, ffs, out = (os.path.join(work, name) for name in ("in.fd", "driver.ffs", "out.fd"))
        with open(image, "wb") as sink:
            sink.write(pad_volume(count))
        with open(ffs, "wb") as sink:
            sink.write(driver_ffs())
        start = time.monotonic()
        done = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "add-driver.py"), image, ffs, out],
                              capture_output=True, text=True)
        seconds = time.monotonic() - start
    print(done.stdout.strip() or done.stderr.strip())
    print(f"add-driver: {count} pad files in {seconds:.2f} s ({count / seconds:.0f} files/s), exit {done.returncode}")
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
