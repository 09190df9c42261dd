# SPDX-License-Identifier: MIT
"""What the bundle tests share: the tree and build under test, make-dist.py run on a build, and
what a build from a tree with changes needs allowed."""
import hashlib
import os
import subprocess
import sys

SOURCE_DIR = os.environ["JORV_SOURCE_DIR"]
UEFI_BUILD = os.environ["JORV_UEFI_BUILD"]
os.environ["GIT_OPTIONAL_LOCKS"] = "0"
DEFAULT_IMAGE = "JorvNmiButtonDxe"


def version():
    with open(os.path.join(SOURCE_DIR, "Driver", "Config", "Version.txt")) as source:
        return source.read().strip()


def bundle_version(build):
    """The version the build's images say they are of, which names its bundle."""
    with open(os.path.join(build, "Identity", DEFAULT_IMAGE + ".txt")) as source:
        return source.read().split(" ")[0]


def allow_arguments(allow):
    """make-dist's --allow for each of allow."""
    return [word for what in allow for word in ("--allow", what)]


def make_dist(build, output, *allow, source=SOURCE_DIR):
    """make-dist.py of the source tree given, on build, with --allow for each of allow."""
    return subprocess.run([sys.executable, "-B", os.path.join(source, "Tools", "Firmware", "make-dist.py"),
                           "--build", build, "--source", source, "--output", output,
                           *allow_arguments(allow)],
                          capture_output=True, text=True)


def built_commit(build):
    """The commit the build's default image says it was made from ("-dirty" when the tree had changes)."""
    with open(os.path.join(build, "Identity", DEFAULT_IMAGE + ".txt")) as source:
        return source.read().split(" ")[2].strip()


def dirty_allowance(build):
    """What a bundle of this build needs allowed when this tree has changes, and its name's ending."""
    return (("dirty",), "-dirty") if built_commit(build).endswith("-dirty") else ((), "")


def sha256_of(path):
    with open(path, "rb") as source:
        return hashlib.sha256(source.read()).hexdigest()
