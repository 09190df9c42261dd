#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the image version a PE32+ image's header carries, as MAJOR.MINOR.

usage: image-version.py IMAGE
A file larger than a PE image can be (2 GiB) is refused before it is read. Exit status: 0 printed;
1 the image refused, in one line on stderr naming it; 2 a wrong command line; 3 a fault of the tool
itself.
"""
import sys

from jorvfw.pe import MAX_IMAGE_FILE, PeImage
from jorvfw.userfiles import ArgumentParser, faults_of, read_bytes, run


def main(argv):
    parser = ArgumentParser(prog="image-version.py", description=__doc__.splitlines()[0],
                            epilog=__doc__.strip().split("\n\n")[-1].split("\n", 1)[1])
    parser.add_argument("image", help="a PE32+ image")
    args = parser.parse_args(argv)
    image = read_bytes(args.image, limit=MAX_IMAGE_FILE)
    with faults_of(args.image):
        major, minor = PeImage(image).version
    print(f"{major}.{minor}")
    return 0


if __name__ == "__main__":
    sys.exit(run(main))
