#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints a firmware image's size and fails, in one line, when it is larger than its budget.
A budget of - prints the size only (a build that is tested but not shipped).

Exit status: 0 within budget; 1 over it; 2 a file or argument it cannot use (one line on stderr),
or a wrong command line; 3 a fault of the tool itself.
usage: check-image-budget.py IMAGE BUDGET_BYTES [VERSION]
"""
import os
import sys

from jorvfw.userfiles import UserFileError, read_bytes, run


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().split("\n\n")[-1], file=sys.stderr)
        return 2
    image = argv[1]
    if argv[2] == "-":
        name = os.path.basename(image) + (" " + argv[3] if len(argv) == 4 else "")
        print(f"{name}: {len(read_bytes(image, 2))} bytes (not shipped: no budget)")
        return 0
    if not argv[2].isascii() or not argv[2].isdigit():
        raise UserFileError(argv[2], "not a budget in bytes (decimal digits)", 2)
    budget = int(argv[2])
    size = len(read_bytes(image, 2))
    name = os.path.basename(image)
    if len(argv) == 4:
        name += " " + argv[3]
    if size > budget:
        print(f"{name}: {size} bytes, over its budget of {budget} bytes by {size - budget}", file=sys.stderr)
        return 1
    print(f"{name}: {size} bytes (budget {budget}, {budget - size} to spare)")
    return 0


if __name__ == "__main__":
    sys.exit(run(main, sys.argv))
