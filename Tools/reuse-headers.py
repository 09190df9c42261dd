#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Gives every tracked file that lacks one the copyright line of the REUSE convention, and the
licence line where it has none, in the file's own comment style; files that cannot carry a comment
are covered by .reuse/dep5 instead, and the licence texts need neither.

usage: Tools/reuse-headers.py [--check] [FILE...]
Without FILE, every file git tracks. The copyright line is "<year> <holder>" after the REUSE
copyright tag, from LICENSE's "Copyright (c)" line; it goes just above the file's licence line,
with that line's comment markers, and nothing else in the file changes. --check changes nothing and
lists the files that need the pass. Exit status: 0 done (or nothing needed); 1 --check found files
that need it, or a file this script has no comment style for (named on stderr).
"""
import fnmatch
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The tags spelt in two parts, so that reuse does not read them as this file's own.
LICENCE_TAG, COPYRIGHT_TAG = "SPDX-" + "License-Identifier:", "SPDX-" + "FileCopyrightText:"
LICENCE_LINE = re.compile(rf"^(.*?){LICENCE_TAG} MIT(.*)$")
# Comment markers by file name or extension, for a file with no licence line yet.
STYLES = {".md": ("<!-- ", " -->"), ".c": ("// ", ""), ".h": ("// ", ""), ".cpp": ("// ", ""), ".ld": ("/* ", " */")}
HASH = ("# ", "")   # scripts, CMake, YAML, text files read with # comments, and files without an extension
HEAD = 12           # the lines a header is looked for in


def holder():
    with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as source:
        for line in source:
            if line.startswith("Copyright (c) "):
                return line[len("Copyright (c) "):].strip()
    raise SystemExit("LICENSE: no \"Copyright (c) \" line")


def covered():
    """The patterns .reuse/dep5 covers."""
    patterns = []
    with open(os.path.join(ROOT, ".reuse", "dep5"), encoding="utf-8") as source:
        for line in source:
            if line.startswith("Files: "):
                patterns += line.split()[1:]
    return patterns


def needs_nothing(path, patterns):
    return path in ("LICENSE",) or path.startswith(("LICENSES/", ".reuse/")) or \
        any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns)


def with_header(path, lines, copyright_text):
    """The file's lines with the copyright line (and the licence line when missing), or None when
    it has both; raises LookupError for a file with no known comment style."""
    head = lines[:HEAD]
    if any(COPYRIGHT_TAG in line for line in head):
        return None
    for index, line in enumerate(head):
        match = LICENCE_LINE.match(line.rstrip("\n"))
        if match:
            return lines[:index] + [f"{match[1]}{COPYRIGHT_TAG} {copyright_text}{match[2]}\n"] + lines[index:]
    name = os.path.basename(path)
    prefix, suffix = STYLES.get(os.path.splitext(name)[1], HASH if os.path.splitext(name)[1] in
                                ("", ".txt", ".py", ".sh", ".cmake") or name.startswith(".") else (None, None))
    if prefix is None:
        raise LookupError(f"{path}: no comment style known for it; cover it in .reuse/dep5")
    at = 1 if lines and lines[0].startswith("#!") else 0
    return lines[:at] + [f"{prefix}{COPYRIGHT_TAG} {copyright_text}{suffix}\n",
                         f"{prefix}{LICENCE_TAG} MIT{suffix}\n"] + lines[at:]


def main(argv):
    check = "--check" in argv
    paths = [arg for arg in argv if arg != "--check"] or \
        subprocess.run(["git", "-C", ROOT, "ls-files"], capture_output=True, text=True, check=True).stdout.split("\n")
    patterns, copyright_text, needed, status = covered(), holder(), [], 0
    for path in filter(None, paths):
        relative = os.path.relpath(os.path.abspath(path) if os.path.isabs(path) else os.path.join(ROOT, path), ROOT)
        if needs_nothing(relative, patterns) or os.path.islink(os.path.join(ROOT, relative)):
            continue
        with open(os.path.join(ROOT, relative), encoding="utf-8", newline="") as source:
            lines = source.readlines()
        try:
            changed = with_header(relative, lines, copyright_text)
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
        print(("needs the header pass: " if check else "header: ") + path)
    return 1 if check and needed else status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
