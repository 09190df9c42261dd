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

from jorvfw.pe import MAX_IMAGE_FILE
from jorvfw.userfiles import EXIT_USAGE, ArgumentParser, UserFileError, read_bytes, run


def main(argv):
    parser = ArgumentParser(prog="check-image-budget.py", description=__doc__.splitlines()[0],
                            epilog=__doc__.strip().split("\n\n")[-1].split("\nusage")[0])
    parser.add_argument("image", help="the image file")
    parser.add_argument("budget", help="its budget in bytes, or - for none")
    parser.add_argument("version", nargs="?", help="the version shown after its name")
    args = parser.parse_args(argv)
    image = args.image
    if args.budget != "-" and (not args.budget.isascii() or not args.budget.isdigit()):
        raise UserFileError(args.budget, "not a budget in bytes (decimal digits)", EXIT_USAGE)
    size = len(read_bytes(image, EXIT_USAGE, limit=MAX_IMAGE_FILE))
    name = os.path.basename(image)
    if args.version is not None:
        name += " " + args.version
    if args.budget == "-":
        print(f"{name}: {size} bytes (not shipped: no budget)")
        return 0
    budget = int(args.budget)
    if size > budget:
        print(f"{name}: {size} bytes, over its budget of {budget} bytes by {size - budget}", file=sys.stderr)
        return 1
    print(f"{name}: {size} bytes (budget {budget}, {budget - size} to spare)")
    return 0


if __name__ == "__main__":
    sys.exit(run(main))
