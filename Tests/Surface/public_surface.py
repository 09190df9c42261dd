# SPDX-License-Identifier: MIT
"""The public surface a board port builds against, read from the tree, and held to its record
(Driver/Config/PublicSurface.txt): the public headers' declarations, their layouts and GUIDs as C and
C++ compilers see them, the platform hook's declaration and the headers a hook includes, the build
settings' names, defaults and values, the ports and codes, the assertion line's format, each
tool's options and exit statuses (the firmware tools', the board simulator's with the settings a
board file may hold, the QEMU runner's), and the release bundle's members.

  python3 -B -m Tests.Surface.public_surface [--build build/uefi] [--host build/host] [--record] [--force]
                                             [--record-file F]

Run from the tree's top. Without --record it compares the tree with the record: an entry changed
or gone is a break of the promise, and an entry the record lacks an addition not yet recorded;
either fails (status 1), listed one a line. The record is of one major version ("1.x"): once
Driver/Config/Version.txt's major number is another, the tree may differ and is recorded afresh.
--record writes the record from the tree, and refuses (status 1) when that would change or drop
an entry of the same major version, unless --force says the change was reviewed (a rewording, a
mistake in the record). Status 2: the tree cannot be read (a compiler, a tool or a build missing:
the bundle is made of the uefi build, jorv-boardsim is the host build's).
"""
import argparse
import os
import re
import subprocess
import sys
import tarfile
import tempfile

from Host.Contract.port_contract import Contract

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECORD = os.path.join(ROOT, "Driver", "Config", "PublicSurface.txt")
# The public headers by the name a caller includes them by: the tree's, the build's generated one
# (the file GUID, from Driver/Config/FileGuid.txt), and what a platform hook may include.
PUBLIC_HEADERS = ("Protocol/JorvNmiButton.h", "Protocol/JorvPostMessage.h", "Protocol/DebugMask.h",
                  "Guid/JorvErrorLevelHob.h", "Library/JorvRegisterPostMessageLib.h")
GENERATED_HEADERS = ("Guid/JorvNmiButtonDxeFile.h",)
HOOK_HEADERS = ("Library/PlatformHookLib.h", "Library/IoLib.h")
PLATFORM_TYPES = os.path.join(ROOT, "Tests", "Headers", "PlatformTypes.h")
# The contract's numbers a board sees: the default ports, the CMOS bytes, the codes and markers.
PUBLIC_NUMBERS = ("PRIMARY", "SECONDARY", "SIO_INDEX", "SIO_DATA", "SIO_COM1_DEVICE", "SIO_COM2_DEVICE",
                  "CMOS_INDEX", "CMOS_DATA", "CMOS_SERIAL_SETTINGS", "CMOS_ERROR_LEVEL", "POST_CODE_PORT",
                  "ASSERT_POST_CODE", "LOOP_MARKER_PORT", "LOOP_ENTER", "LOOP_LEAVE")
TOOLS = ("add-driver.py", "make-ffs.py", "image-version.py", "jorv-symbolize", "make-dist.py",
         "check-image-budget.py", "image-size-report.py", "shrink-pe-headers.py", "image-sizes.py")
HEADER_LINE = re.compile(r"^# The public surface of JorvNmiButtonDxe (\d+)\.x$")


class TreeError(Exception):
    pass


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as source:
        return source.read()


def run(command, **kwargs):
    try:
        done = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)
    except OSError as error:
        raise TreeError(f"{command[0]}: {error.strerror or error}") from None
    if done.returncode != 0:
        raise TreeError(f"{' '.join(command[:3])}...: status {done.returncode}: {done.stderr.strip()[-400:]}")
    return done.stdout


# --- Declarations ---------------------------------------------------------------------------------
def declarations(path):
    """(name, text) of each declaration of a header: its macros, types, functions and variables,
    comments, include guards and language wrappers left out, blanks collapsed."""
    text = re.sub(r"/\*.*?\*/", " ", read(path), flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    found, rest = [], []
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("#define") and not re.fullmatch(r"#define\s+\w+_H_", stripped):
            words = stripped.split(None, 2)
            found.append((words[1], " ".join(stripped.split())))
        elif not stripped.startswith("#") and stripped not in ('extern "C" {', "}"):
            rest.append(stripped)
    depth, current = 0, ""
    for char in " ".join(rest):
        current += char
        depth += {"{": 1, "}": -1}.get(char, 0)
        if char == ";" and depth == 0:
            statement = " ".join(current.split())
            current = ""
            found.append((declared_name(statement), statement))
    return found


def declared_name(statement):
    pointer = re.search(r"\(\s*(?:EFIAPI\s*)?\*\s*(\w+)\s*\)", statement)
    if pointer and statement.startswith("typedef"):
        return pointer[1]
    if "{" in statement:
        after = statement.rsplit("}", 1)[1].strip(" ;")
        return after or "struct " + re.match(r"(?:typedef\s+)?struct\s+(\w+)", statement)[1]
    if statement.startswith("typedef struct"):
        return "typedef " + " ".join(statement.split()[1:3])
    call = re.search(r"(\w+)\s*\(", statement)
    return call[1] if call else re.findall(r"\w+", statement)[-1]


def structs(path):
    """(type name, member names) of each structure a header defines."""
    found = []
    for name, text in declarations(path):
        body = re.search(r"\{(.*)\}", text)
        if body and not text.startswith("#define"):
            members = [re.findall(r"(\w+)\s*(?:\[[^\]]*\])?\s*$", member)[0] for member in body[1].split(";")
                       if member.strip()]
            found.append((name, members))
    return found


def guid_macros(path):
    return [name for name, text in declarations(path) if name.endswith("_GUID") and text.startswith("#define")]


def public_headers(build):
    """(include name, path) of each public header a caller compiles against."""
    return [(name, os.path.join(ROOT, "Driver", "Include", name)) for name in PUBLIC_HEADERS] + \
        [(name, os.path.join(os.path.abspath(build), "Include", name)) for name in GENERATED_HEADERS]


def hook_headers():
    return [(name, os.path.join(ROOT, "Driver", "Base", "Include", name)) for name in HOOK_HEADERS]


def layouts(build):
    """Each structure's size and member offsets and each GUID macro's value, as C11 (gcc) and
    C++20 (g++) compile the headers after a platform's own type header."""
    lines = ["#include <stddef.h>", "#include <stdio.h>", '#include "PlatformTypes.h"']
    lines += [f'#include "{path}"' for _, path in public_headers(build)]
    lines += ["static void Guid(const char *Name, EFI_GUID Value) {",
              '  printf("guid %s: %08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X\\n", Name, Value.Data1, '
              "Value.Data2, Value.Data3, Value.Data4[0], Value.Data4[1], Value.Data4[2], Value.Data4[3], "
              "Value.Data4[4], Value.Data4[5], Value.Data4[6], Value.Data4[7]);", "}", "int main(void) {"]
    for _, header in public_headers(build):
        for name, members in structs(header):
            lines.append(f'  printf("layout {name}: size %u", (unsigned)sizeof({name}));')
            lines += [f'  printf(", {member} at %u", (unsigned)offsetof({name}, {member}));' for member in members]
            lines.append('  printf("\\n");')
        for macro in guid_macros(header):
            lines.append(f"  {{ const EFI_GUID Value = {macro}; Guid(\"{macro}\", Value); }}")
    lines += ["  return 0;", "}"]
    found = []
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "Layout.c")
        with open(source, "w") as out:
            out.write("\n".join(lines) + "\n")
        for language, compiler, options in (("C", "gcc", ["-x", "c", "-std=c11"]),
                                            ("C++", "g++", ["-x", "c++", "-std=c++20"])):
            program = os.path.join(work, "layout-" + compiler)
            # The file GUID's header is the build's, generated from Driver/Config/FileGuid.txt.
            run([compiler, *options, "-I", os.path.dirname(PLATFORM_TYPES), "-I", os.path.join(build, "Include"),
                 source, "-o", program])
            for line in run([program]).splitlines():
                kind, rest = line.split(" ", 1)
                found.append((f"{kind} {language} {rest.split(': ', 1)[0]}", rest.split(": ", 1)[1]))
    return found


# --- Settings, numbers and texts ---------------------------------------------------------------
def settings():
    """Each JORV_ setting a build may override: its default, and the values it takes."""
    header, rules = read("Driver/Config/BuildSettings.h"), read("cmake/BuildOverrides.cmake")
    found = []
    for name, default in re.findall(r"#ifndef (JORV_\w+)\s*\n#define \1 (\S+)", header):
        takes = re.search(rf'set\(JORV_SETTING_RULE_{name} [^"]*"([^"]*)"', rules)
        found.append((f"setting {name}", f"default {default}; takes {takes[1] if takes else 'no rule'}"))
    return found


def numbers():
    constants = Contract().constants
    return [(f"number {name}", f"0x{constants[name]:X}") for name in PUBLIC_NUMBERS]


def c_strings(text):
    return [re.sub(r"\s+", " ", literal) for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', text)]


def assertion_texts():
    """The assertion line's format, and the texts the assertion forms print."""
    debug_lib = read("Driver/Library/BaseDebugLibSerialPort/DebugLib.cpp")
    line = re.search(r"VOID DebugAssert\(.*?AsciiSPrint\([^,]+,[^,]+,\s*(\"(?:[^\"\\]|\\.)*\")", debug_lib, re.S)
    found = [("assertion line", line[1] if line else "not found")]
    # The texts of the assertion forms (the language wrapper's "C" aside; ")" closes an expression).
    forms = read("Driver/Base/Include/Library/DebugLib.h")
    for text in sorted(set(c_strings(forms)) - {"C", ")"}):
        found.append((f'assertion text "{text}"', "printed"))
    return found


# --- Tools --------------------------------------------------------------------------------------
USAGE_TOKEN = re.compile(r"\[(?:[^\[\]]|\[[^\]]*\])*\]|\S+")


def tool_options(tool):
    """(key, value) of each option and argument a tool's usage line shows."""
    return usage_entries(tool, run([sys.executable, "-B", os.path.join(ROOT, "Tools", "Firmware", tool), "--help"]))


def usage_entries(tool, help_text):
    """(key, value) of each option and argument the usage line of a help text shows; of options
    offered as alternatives ([--a | --b]), each says which it excludes."""
    usage = " ".join(help_text.split("\n\n", 1)[0].split()[2:])
    tokens, found, position = USAGE_TOKEN.findall(usage), [], 0
    index = 0
    while index < len(tokens):
        token = tokens[index]
        index += 1
        if token.startswith("[-"):
            choices = [choice.split(None, 1) for choice in token[1:-1].split(" | ")]
            for words in choices:
                others = ", ".join(other[0] for other in choices if other is not words)
                found.append((f"tool {tool} option {words[0]}", "optional" + (f", {words[1]}" if len(words) > 1 else "")
                              + (f", or {others}" if others else "")))
        elif token.startswith("-"):
            values = []
            while index < len(tokens) and re.match(r"^\[?[A-Z{]", tokens[index]):
                values.append(tokens[index])
                index += 1
            found.append((f"tool {tool} option {token}", "required" + (f", {' '.join(values)}" if values else "")))
        else:
            position += 1
            found.append((f"tool {tool} argument {position}", token))
    return found


def exit_statuses():
    """Each tool's exit statuses as its manual's table gives them (Tools/Firmware/README.md)."""
    found = []
    table = re.search(r"^\| Tool \| 0 \| 1 \| 2 \| 3 \|\n\|[-|]+\|\n((?:\|.*\|\n)+)", read("Tools/Firmware/README.md"), re.M)
    for row in (table[1].splitlines() if table else []):
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        for tool in re.findall(r"`([^`]+)`", cells[0]):
            for status, meaning in zip(range(4), cells[1:]):
                found.append((f"tool {tool} exit {status}", meaning))
    return found


def help_list(help_text, heading, entry):
    """The list below a help text's first line that matches heading: each line that matches entry,
    with the text of the lines indented below it (five spaces or more) joined on; the list ends at
    the first line that is neither."""
    found, lines = [], help_text.splitlines()
    start = next((at for at, line in enumerate(lines) if re.match(heading, line)), len(lines))
    for line in lines[start + 1:]:
        item, more = re.match(entry, line), re.match(r"^ {5,}(\S.*)$", line)
        if item:
            found.append([item, ""])
        elif more and found:
            found[-1][1] += " " + more[1]
        else:
            break
    return found


def listed_statuses(tool, help_text):
    """Each exit status a help text lists, under the line that introduces them ("... exit status
    ...:"), one "  N  meaning" each, a meaning's further lines indented below it."""
    return [(f"tool {tool} exit {item[1]}", item[2] + more)
            for item, more in help_list(help_text, r"^(?!\s).*\b[Ee]xit status\b.*:$", r"^  (\d+)  (.*)$")]


def listed_environment(tool, help_text):
    """Each environment variable a help text lists under its line "Environment:", one "  NAME  what
    it does" (or "  NAME=VALUE  ...", a variable that acts when it holds VALUE) each."""
    return [(f"tool {tool} environment {item[1]}", "optional" + (f", {item[2]}" if item[2] else ""))
            for item, _ in help_list(help_text, r"^Environment:$", r"^  ([A-Z][A-Z0-9_]*)(?:=(\S+))?  ")]


def boardsim(host):
    """The board simulator's options, the settings a board file may hold and its exit statuses, as
    its --help prints them from its option table and its verdict's statuses."""
    help_text = run([os.path.join(os.path.abspath(host), "jorv-boardsim"), "--help"])
    options = dict(re.findall(r"^  (--[\w-]+)(?: (\S+))?  ", help_text, re.M))
    found = [(f"tool jorv-boardsim option {name}", "optional" + (f", {argument}" if argument else ""))
             for name, argument in options.items()]
    listed = re.search(r"^A board FILE holds.*?^\(([^;]*);", help_text, re.M | re.S)
    for name in (" ".join(listed[1].split()).split(", ") if listed else []):
        found.append((f"tool jorv-boardsim board setting {name}", f"a line {name} {options.get('--' + name, '')}".rstrip()))
    return found + listed_statuses("jorv-boardsim", help_text)


def qemu_runner():
    """The QEMU runner's options, environment variables and exit statuses, as its --help gives them."""
    help_text = run(["bash", os.path.join(ROOT, "Tools", "Qemu", "run-dispatched.sh"), "--help"])
    return (usage_entries("run-dispatched.sh", help_text) + listed_environment("run-dispatched.sh", help_text)
            + listed_statuses("run-dispatched.sh", help_text))


# --- The bundle ---------------------------------------------------------------------------------
def bundle_members(build):
    """The release bundle's members, below its top folder, as make-dist.py makes it of build."""
    with tempfile.TemporaryDirectory() as work:
        run([sys.executable, "-B", os.path.join(ROOT, "Tools", "Firmware", "make-dist.py"), "--build", build,
             "--source", ROOT, "--output", work, "--allow", "dirty", "--allow", "overrides"])
        bundle = os.path.join(work, os.listdir(work)[0])
        with tarfile.open(bundle) as tar:
            names = [name.split("/", 1)[1] for name in tar.getnames()]
    return [(f"bundle member {name}", "file") for name in sorted(names)]


def surface(build, host):
    entries = []
    for header, path in public_headers(build) + hook_headers():
        entries += [(f"declaration {header} {name}", text) for name, text in declarations(path)]
    entries += layouts(build) + settings() + numbers() + assertion_texts()
    for tool in TOOLS:
        entries += tool_options(tool)
    entries += exit_statuses() + boardsim(host) + qemu_runner() + bundle_members(build)
    keys = [key for key, _ in entries]
    duplicates = sorted({key for key in keys if keys.count(key) > 1})
    if duplicates:
        raise TreeError(f"two entries named {duplicates[0]!r}")
    return dict(entries)


# --- The record ---------------------------------------------------------------------------------
def major():
    return int(read("Driver/Config/Version.txt").split(".")[0])


def read_record(path):
    """The record's major version and entries; (None, {}) when there is none."""
    if not os.path.exists(path):
        return None, {}
    recorded, entries = None, {}
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            header = HEADER_LINE.match(line)
            if header:
                recorded = int(header[1])
            elif line and not line.startswith("#"):
                if "\t" not in line:
                    raise TreeError(f"{path}:{number}: not an entry (what, a tab, as it is)")
                key, value = line.split("\t", 1)
                entries[key] = value
    return recorded, entries


def write_record(path, version, entries):
    with open(path, "w", encoding="utf-8") as out:
        out.write("# SPDX-License-" "Identifier: MIT\n")
        out.write(f"# The public surface of JorvNmiButtonDxe {version}.x\n")
        out.write("# What every later version of this major number keeps (each entry: what, a tab, as it is); it may\n"
                  "# add entries. Written by `python3 -B -m Tests.Surface.public_surface --record`; checked by\n"
                  "# the same without --record (ctest -R PublicSurface).\n")
        for key in sorted(entries):
            out.write(f"{key}\t{entries[key]}\n")


def differences(recorded, tree):
    broken = [f"changed: {key} = {recorded[key]}  ->  {tree[key]}" for key in sorted(recorded)
              if key in tree and tree[key] != recorded[key]]
    broken += [f"gone: {key} = {recorded[key]}" for key in sorted(recorded) if key not in tree]
    added = [f"not recorded: {key} = {tree[key]}" for key in sorted(tree) if key not in recorded]
    return broken, added


def main(argv):
    parser = argparse.ArgumentParser(prog="public_surface", description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "uefi"), help="the uefi build the bundle is made of")
    parser.add_argument("--host", default=os.path.join(ROOT, "build", "host"),
                        help="the host build jorv-boardsim is in")
    parser.add_argument("--record", action="store_true", help="write the record from the tree")
    parser.add_argument("--force", action="store_true", help="with --record: record changed entries too")
    parser.add_argument("--record-file", default=RECORD, help="the record (Driver/Config/PublicSurface.txt)")
    args = parser.parse_args(argv)
    try:
        tree, version = surface(args.build, args.host), major()
    except (TreeError, OSError) as error:
        print(f"public_surface: {error}", file=sys.stderr)
        return 2
    try:
        recorded_major, recorded = read_record(args.record_file)
    except TreeError as error:
        print(f"public_surface: {error}", file=sys.stderr)
        return 2
    same_major = recorded_major == version
    broken, added = differences(recorded, tree) if same_major else ([], [])
    if args.record:
        if broken and not args.force:
            print(f"public_surface: {len(broken)} entries of {version}.x would change; a {version}.x version may "
                  f"only add (a reviewed change: --force):", file=sys.stderr)
            print("\n".join(broken), file=sys.stderr)
            return 1
        write_record(args.record_file, version, tree)
        print(f"public_surface: {args.record_file}: {len(tree)} entries of {version}.x, {len(added)} added"
              + (f", {len(broken)} changed (forced)" if broken else ""))
        return 0
    if not same_major:
        print(f"public_surface: {args.record_file} records {recorded_major}.x, the tree is {version}.x: record the "
              f"surface of {version}.x (--record)", file=sys.stderr)
        return 1
    if broken or added:
        print("\n".join(broken + added))
        print(f"public_surface: {len(broken)} entries of the {version}.x surface changed or gone (the promise: a "
              f"{version}.x version only adds), {len(added)} added and not recorded (--record)", file=sys.stderr)
        return 1
    print(f"public_surface: the tree has the {len(tree)} entries of the {version}.x surface as recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
