# SPDX-License-Identifier: MIT
"""Prints a firmware image's size and fails, in one line, when it is larger than its budget.

usage: check-image-budget.py IMAGE BUDGET_BYTES [VERSION]
"""
import os
import sys


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    image, budget = argv[1], int(argv[2])
    size = os.path.getsize(image)
    name = os.path.basename(image)
    if len(argv) == 4:
        name += " " + argv[3]
    if size > budget:
        print(f"{name}: {size} bytes, over its budget of {budget} bytes by {size - budget}", file=sys.stderr)
        return 1
    print(f"{name}: {size} bytes (budget {budget}, {budget - size} to spare)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
