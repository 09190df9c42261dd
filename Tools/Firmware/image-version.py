#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the image version a PE32+ image's header carries, as MAJOR.MINOR.

usage: image-version.py IMAGE
"""
import sys

from jorvfw.pe import PeImage


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    major, minor = PeImage(argv[1]).version
    print(f"{major}.{minor}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
