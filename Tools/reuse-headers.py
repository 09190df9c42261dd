#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Gives every tracked file that can carry a comment its licence line of the REUSE convention, in
the file's own comment style; the copyright line for every file, and the licence of the files that
cannot carry a comment, are in .reuse/dep5, so adding a line above a source's code never moves the
line numbers its assertions report.

usage: Tools/reuse-headers.py [--check] [FILE...]
Without FILE, every file git tracks. --check changes nothing and lists the files without their
licence line. Exit status: 0 done (or nothing needed); 1 --check found files that need the line,
or a file this script has no comment style for (named on stderr).
"""
import fnmatch
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The tag spelt in two parts, so that reuse does not read it as this file's own.
LICENCE_TAG = "SPDX-" + "License-Identifier:"
# Comment markers by file name or extension, for a file with no licence line yet.
STYLES = {".md": ("<!-- ", " -->"), ".c": ("// ", ""), ".h": ("// ", ""), ".cpp": ("// ", ""), ".ld": ("/* ", " */")}
HASH = ("# ", "")   # scripts, CMake, YAML, text files read with # comments, and files without an extension
HEAD = 12           # the lines a licence line is looked for in


def dep5_licensed():
    """The patterns whose licence .reuse/dep5 gives: the stanzas other than the copyright one for
    every file ("Files: *")."""
    patterns = []
    with open(os.path.join(ROOT, ".reuse", "dep5"), encoding="utf-8") as source:
        for line in source:
            if line.startswith("Files: ") and line.split()[1:] != ["*"]:
                patterns += line.split()[1:]
    return patterns


def needs_nothing(path, patterns):
    return path in ("LICENSE",) or path.startswith(("LICENSES/", ".reuse/")) or \
        any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns)


def with_licence(path, lines):
    """The file's lines with the licence line, or None when it has one; raises LookupError for a
    file with no known comment style."""
    if any(LICENCE_TAG in line for line in lines[:HEAD]):
        return None
    name = os.path.basename(path)
    extension = os.path.splitext(name)[1]
    prefix, suffix = STYLES.get(extension, HASH if extension in ("", ".txt", ".py", ".sh", ".cmake")
                                or name.startswith(".") else (None, None))
    if prefix is None:
        raise LookupError(f"{path}: no comment style known for it; cover it in .reuse/dep5")
    at = 1 if lines and lines[0].startswith("#!") else 0
    return lines[:at] + [f"{prefix}{LICENCE_TAG} MIT{suffix}\n"] + lines[at:]


def main(argv):
    check = "--check" in argv
    paths = [arg for arg in argv if arg != "--check"] or \
        subprocess.run(["git", "-C", ROOT, "ls-files"], capture_output=True, text=True, check=True).stdout.split("\n")
    patterns, needed, status = dep5_licensed(), [], 0
    for path in filter(None, paths):
        relative = os.path.relpath(os.path.abspath(path) if os.path.isabs(path) else os.path.join(ROOT, path), ROOT)
        if needs_nothing(relative, patterns) or os.path.islink(os.path.join(ROOT, relative)):
            continue
        with open(os.path.join(ROOT, relative), encoding="utf-8", newline="") as source:
            lines = source.readlines()
        try:
            changed = with_licence(relative, lines)
        except LookupError as error:
            print(error, file=sys.stderr)
            status = 1
            continue
        if changed is None:
            continue
        needed.append(relative)
        if not check:
            with open(os.path.join(ROOT, relative), "w", encoding="utf-8", newline="") as out:
                out.writelines(changed)
    for path in needed:
        print(("no licence line: " if check else "licence line added: ") + path)
    return 1 if check and needed else status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
