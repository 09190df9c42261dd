#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the image version a PE32+ image's header carries, as MAJOR.MINOR.

usage: image-version.py IMAGE
Exit status: 0 printed; 1 the image refused, in one line on stderr naming it; 2 a wrong command line;
3 a fault of the tool itself.
"""
import sys

from jorvfw.pe import PeImage
from jorvfw.userfiles import faults_of, read_bytes, run


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    with faults_of(argv[1]):
        major, minor = PeImage(read_bytes(argv[1])).version
    print(f"{major}.{minor}")
    return 0


if __name__ == "__main__":
    sys.exit(run(main, sys.argv))
