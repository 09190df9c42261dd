# SPDX-License-Identifier: MIT
"""The manuals' examples are what the tools print: each fenced block that starts with a command
("$ " and the command, continued by a trailing backslash) is run from the tree's top, and every
line it shows after the command must come out, in its order (an example may pick lines: a
report's other lines may come between, and a line "..." stands for those left out). Paths are
shown as the manual shortens them, from the tree's top and the build directory.

A block the manual shows without its command is run by the command SHOWN_OUTPUTS gives it, and an
assertion line a manual shows must name a line of the source that asserts.

Run alone from the tree's root, `python3 -B Tests/Docs/ManualExamplesTest.py . build/host
build/uefi` lists the examples that differ; as a test, `python3 -B -m unittest -v
ManualExamplesTest` in Tests/Docs with JORV_SOURCE_DIR, JORV_HOST_BUILD and JORV_UEFI_BUILD."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

# The manuals whose examples run on the host build, and the files an example names without showing
# them whole (a malformed table is described, not listed).
MANUALS = ["Host/BoardSim/README.md"]
FIXTURES = {"bad.txt": '0xA001, 5, 0x5A, "S1234", "NMI button ", "pressed"\n'
                       '0xB002, 2, 0x1FF, "W0042", "Fan ", "slow"\n'}
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
# Blocks a manual shows without a "$ ": the block's first line, how many lines of it are the command
# (not shown as run), the command that prints it, and what the manual writes in place of what varies
# (the build's commit and sizes, a board build's own directory), applied to what the command printed.
SHOWN_OUTPUTS = [
    ("Host/BoardSim/README.md", "Board", 0,
     "build/host/jorv-boardsim --variant JorvNmiButtonDxe_ExampleBoard --board "
     "Host/BoardSim/Examples/example-board.txt --report 0xFFFF",
     [(r"build/host/modules/JorvNmiButtonDxe_ExampleBoard\.so",
       "build/host-myboard/modules/JorvNmiButtonDxe_Board.so")]),
    ("README.md", "Tools/Firmware/add-driver.py /usr/share/OVMF/OVMF_CODE_4M.fd build/uefi/", 2,
     "Tools/Firmware/add-driver.py /usr/share/OVMF/OVMF_CODE_4M.fd build/uefi/JorvNmiButtonDxe.ffs "
     "build/OVMF_CODE_4M-JorvNmiButtonDxe.fd",
     [(r'"[0-9][0-9A-Za-z.+-]* default [0-9a-f]{8}(-dirty)? [A-Za-z0-9._+-]+"', '"VERSION default COMMIT COMPILER"'), (r"-> [0-9]+ of", "-> SIZE of"),
      (r"-> \[[0-9]+\]", "-> [SIZE]")]),
]
# An assertion line a manual shows, "File.cpp(LINE): ...", or as gdb shows DebugAssert's arguments.
ASSERTION_SITE = re.compile(r'([A-Za-z0-9_]+\.(?:cpp|h))(?:\(([0-9]+)\): |", ([0-9]+), ")')


def examples(text):
    """(line number, [commands], [lines shown]) of each fenced block that starts with "$ "."""
    found, block, start = [], None, 0
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            if block is None:
                block, start = [], number
                continue
            if block and block[0].startswith("$ "):
                found.append((start,) + commands_and_output(block))
            block = None
        elif block is not None:
            block.append(line)
    return found


def commands_and_output(block):
    commands, shown, continued = [], [], False
    for line in block:
        if continued:
            commands[-1] = commands[-1][:-1] + line.lstrip()
        elif line.startswith("$ "):
            commands.append(line[2:])
        else:
            shown.append(line)
        continued = bool(commands) and not shown and commands[-1].endswith("\\")
    return commands, shown


def run_example(commands, root, build, work):
    """What the commands print together (stdout and stderr, as a terminal shows them), run in work,
    which sees the tree's Tools/ and Host/ and the build as build/host; paths shortened as the manuals do."""
    done = subprocess.run(["bash", "-o", "pipefail", "-c", "\n".join(commands)], cwd=work, capture_output=True,
                          text=True, errors="replace", timeout=120, stdin=subprocess.DEVNULL)
    out = done.stdout + done.stderr
    for long, short in ((build + os.sep, "build/host/"), (root + os.sep, ""), (work + os.sep, "")):
        out = out.replace(long, short)
    return out.splitlines()


def missing(shown, printed):
    """The first line shown that does not come out after the lines before it, or None."""
    position = 0
    for line in shown:
        if line.strip() == "...":   # the manual leaves lines out here
            continue
        try:
            position = printed.index(line, position) + 1
        except ValueError:
            return line
    return None


def shown_block(text, first):
    """The lines of the fenced block whose first line starts with first."""
    lines = text.splitlines()
    for index, line in enumerate(lines[1:], 1):
        if line.startswith(first) and FENCE.match(lines[index - 1]):
            end = next(number for number in range(index, len(lines)) if FENCE.match(lines[number]))
            return index, lines[index:end]
    raise AssertionError(f"no block that starts with {first!r}")


def differences(root, build, uefi):
    """(manual:line, the line shown that does not come out, what came out) of each example."""
    found, root, build = [], os.path.realpath(root), os.path.realpath(build)
    with tempfile.TemporaryDirectory() as work:
        for folder in ("Tools", "Host"):   # the examples name the tools and the board simulator's examples
            os.symlink(os.path.join(root, folder), os.path.join(work, folder))
        os.mkdir(os.path.join(work, "build"))
        os.symlink(build, os.path.join(work, "build", "host"))
        os.symlink(os.path.realpath(uefi), os.path.join(work, "build", "uefi"))
        for name, text in FIXTURES.items():
            with open(os.path.join(work, name), "w") as out:
                out.write(text)
        for manual in MANUALS:
            with open(os.path.join(root, manual), encoding="utf-8") as source:
                text = source.read()
            for start, commands, shown in examples(text):
                printed = run_example(commands, root, build, work)
                line = missing(shown, printed)
                if line is not None:
                    found.append((f"{manual}:{start}", line, printed))
        for manual, first, command_lines, command, varying in SHOWN_OUTPUTS:
            with open(os.path.join(root, manual), encoding="utf-8") as source:
                start, shown = shown_block(source.read(), first)
            shown = shown[command_lines:]
            printed = "\n".join(run_example([command], root, build, work))
            for pattern, replacement in varying:
                printed = re.sub(pattern, replacement, printed)
                shown = [re.sub(pattern, replacement, line) for line in shown]
            line = missing(shown, printed.splitlines())
            if line is not None:
                found.append((f"{manual}:{start}", line, printed.splitlines()))
    return found


def tracked(root):
    listing = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True).stdout
    return [name.decode() for name in listing.split(b"\0") if name]


def assertion_sites(root):
    """(manual:line, file(LINE), what that line of the source holds) of each assertion line a
    manual shows whose line in the source is no assertion."""
    files = tracked(root)
    wrong = []
    for manual in (name for name in files if name.endswith(".md")):
        with open(os.path.join(root, manual), encoding="utf-8") as source:
            for number, text in enumerate(source, 1):
                for match in ASSERTION_SITE.finditer(text):
                    name, line = match.group(1), int(match.group(2) or match.group(3))
                    paths = [path for path in files if os.path.basename(path) == name]
                    held = ""
                    if len(paths) == 1:
                        with open(os.path.join(root, paths[0]), encoding="utf-8") as cited:
                            lines = cited.read().splitlines()
                        held = lines[line - 1] if line <= len(lines) else ""
                    if not re.search(r"\bASSERT|\bDebugAssert\(", held):
                        wrong.append((f"{manual}:{number}", f"{name}({line})", held.strip()))
    return wrong


class ManualExamples(unittest.TestCase):
    def test_every_example_is_what_the_tool_prints(self):
        root = os.environ["JORV_SOURCE_DIR"]
        for manual in MANUALS:
            with open(os.path.join(root, manual), encoding="utf-8") as source:
                self.assertTrue(examples(source.read()), f"{manual} shows no example to check")
        found = differences(root, os.environ["JORV_HOST_BUILD"], os.environ["JORV_UEFI_BUILD"])
        self.assertEqual([], [f"{where}: shows {line!r}; the tool printed:\n  " + "\n  ".join(printed[:40])
                              for where, line, printed in found])

    def test_every_assertion_line_shown_names_an_assertion_of_the_source(self):
        self.assertEqual(assertion_sites(os.environ["JORV_SOURCE_DIR"]), [])


if __name__ == "__main__":
    for where, line, _ in differences(sys.argv[1], sys.argv[2], sys.argv[3]):
        print(f"{where}: {line}")
    for where, site, held in assertion_sites(sys.argv[1]):
        print(f"{where}: {site} holds {held!r}")
