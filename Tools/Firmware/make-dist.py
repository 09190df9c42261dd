#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the release bundle JorvNmiButtonDxe-<version>.tar.gz from a built image tree.

  make-dist.py --build build/uefi --source . --output build/dist [--allow dirty] [--allow overrides]

A bundle under the shipped name is of a shipped build from a tree without changes. A build from a
tree with changes, or one with overrides, is packed only when asked for with --allow, and its name
says so: JorvNmiButtonDxe-<version>[-<build name>-overrides][-dirty].tar.gz.

The version is the one the builds' identities carry: the release's for a build of its commit, a
development build's (MAJOR.MINOR.0-dev.N+gCOMMIT) otherwise (cmake/BuildIdentity.cmake).

The bundle holds every build's .efi, .ffs, .map and .debug, the public headers, the image tools
a platform needs without the source tree (Tools/: add-driver.py, make-ffs.py, image-version.py and
jorv-symbolize, with the jorvfw package they import), README.md (the adopter's), LICENSE,
CHANGELOG.md, INTEGRATION.md, SHA256SUMS, BUILDINFO (the commit, the version, each build's name,
compiler and settings, the tools that made it, and every file of the bundle), and
JorvNmiButtonDxe.spdx, the bill of materials: an SPDX document that `reuse` makes of the bundle
(LICENSES/ and .reuse/dep5 make the bundle itself REUSE-compliant), with each file's SHA-256 and
the toolchain added. The same inputs give the same
bytes: members sorted by name, owned by 0:0 with no user names, dated at the commit, and gzip
without a name or a time. It reads only regular files of the build and source trees (a link that
leads out of its tree, a pipe or a device is refused unopened, and so is a link to a directory),
and every member's name stays inside the bundle's top folder: each build's identity must read
"<version> <build name> <commit> <compiler>", the version MAJOR.MINOR or a development build's
MAJOR.MINOR.PATCH-PRERELEASE+BUILD of plain characters (1.1, 1.2.0-dev.7+g0badc0de),
and no field BUILDINFO records may hold a newline or a control character. On any error it prints
one line and writes nothing.
"""
import glob
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile

from jorvfw.userfiles import ArgumentParser, UserFileError, check_outputs, faults_of, read_bytes, run, write_files

NAME = "JorvNmiButtonDxe"
BUILD_FILES = (".efi", ".ffs", ".map", ".debug")
DOCUMENTS = ("LICENSE", "CHANGELOG.md", "INTEGRATION.md", os.path.join("LICENSES", "MIT.txt"))
README = ("README.md", os.path.join("docs", "Bundle-README.md"))   # the bundle's member, and its source
SPDX = NAME + ".spdx"
# What make-dist writes itself, and the built files: the bundle's REUSE information for them.
GENERATED = ("Firmware/*", "BUILDINFO", "SHA256SUMS", SPDX)
MAX_MEMBER = 256 << 20                               # far more than any file of a bundle
IMAGE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*")  # a build's image: one plain file name
BUILD_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9_+-]{0,63}")
# What a build's identity text holds: "<version> <build name> <commit> <compiler>[ +overrides]", the
# version MAJOR.MINOR (a release) or a semantic version with a plain pre-release and build part (a
# development build), the commit git's short hash or nogit, either perhaps -dirty, and the compiler's
# name and version as one plain word.
IDENTITY = re.compile(r"(?P<version>[0-9]{1,9}\.[0-9]{1,9}(?:\.[0-9]{1,9})?(?:-[A-Za-z0-9.]{1,32})?"
                      r"(?:\+[A-Za-z0-9.]{1,48})?) (?P<name>\S+) "
                      r"(?P<commit>(?:[0-9a-f]{7,40}|nogit)(?:-dirty)?) (?P<compiler>[A-Za-z0-9][A-Za-z0-9._+-]{0,63})"
                      r"(?: \+overrides)?", re.ASCII)
TOOL_TIMEOUT = 60   # seconds for a tool to tell its version: one that hangs must not hang the bundle
# The tools that travel, from Tools/Firmware to Tools/ in the bundle; they run with python3 alone.
TOOLS = ("add-driver.py", "make-ffs.py", "image-version.py", "jorv-symbolize")
TOOL_PACKAGE = "jorvfw"


def tree_file(tree, relative, missing=None):
    """The bytes of a regular file of tree, never one that a link takes outside it; a pipe or a
    device is refused unopened."""
    path = os.path.join(tree, relative)
    inside = os.path.realpath(tree)
    if os.path.commonpath([inside, os.path.realpath(path)]) != inside:
        raise UserFileError(path, f"a link out of {tree}")
    if missing and not os.path.lexists(path):
        raise UserFileError(path, f"no such file; {missing}")
    return read_bytes(path, limit=MAX_MEMBER)


def tree_text(tree, relative):
    path = os.path.join(tree, relative)
    with faults_of(path):
        return tree_file(tree, relative).decode("utf-8")


def member_name(relative, given):
    """A member's path below the bundle's top folder, as the tar file will hold it."""
    parts = relative.split(os.sep)
    if any(part in ("", ".", "..") for part in parts):
        raise UserFileError(given, "not a path inside the bundle")
    try:
        "/".join(parts).encode("utf-8")
    except UnicodeError:
        raise UserFileError(given, "a file name that is not UTF-8") from None
    if not all(part.isprintable() for part in parts):
        # SHA256SUMS and BUILDINFO list one name a line.
        raise UserFileError(given, "a file name with a control character")
    return "/".join(parts)


def tree_files(top):
    """Every file below top, sorted, walked without recursion so that no depth is too deep. A link to
    a directory is refused: the bundle would miss what it holds, or hold it twice."""
    found, pending = [], [top]
    while pending:
        directory = pending.pop()
        with faults_of(directory):
            entries = sorted(os.scandir(directory), key=lambda entry: entry.name)
        for entry in entries:
            with faults_of(entry.path):
                if entry.is_dir(follow_symlinks=False):
                    pending.append(entry.path)
                elif entry.is_symlink() and entry.is_dir():
                    raise UserFileError(entry.path, "a link to a directory: the bundle takes files; link each file, "
                                                    "or copy the directory")
                else:
                    found.append(entry.path)
    return sorted(found)


def cache(build):
    """The build tree's CMake cache, NAME -> value."""
    values = {}
    for line in tree_text(build, "CMakeCache.txt").splitlines():
        if line and not line.startswith(("#", "//")) and ":" in line and "=" in line:
            key, value = line.split("=", 1)
            values[key.split(":", 1)[0]] = value
    return values


def tool_version(command, what):
    """The first line a tool prints for --version."""
    try:
        done = subprocess.run([command, "--version"], capture_output=True, text=True, errors="replace",
                              stdin=subprocess.DEVNULL, timeout=TOOL_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise UserFileError(command, f"the {what} does not tell its version within {TOOL_TIMEOUT} s") from None
    except (OSError, ValueError) as error:
        raise UserFileError(command, f"cannot run the {what} ({getattr(error, 'strerror', None) or error})") from None
    lines = (done.stdout or done.stderr).strip().splitlines()
    if done.returncode != 0 or not lines:
        raise UserFileError(command, f"the {what} does not tell its version")
    return recorded(lines[0].strip(), command, f"the {what}'s version")


def recorded(text, given, what):
    """text as BUILDINFO may hold it: one line of printable characters, else refused."""
    if not text.isprintable():
        raise UserFileError(given, f"{what} holds a newline or a control character: BUILDINFO holds one a line")
    return text


def commit_time(source):
    """The commit's time in seconds since 1970: the members' date. 0 outside a checkout."""
    try:
        done = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True,
                              env=dict(os.environ, GIT_OPTIONAL_LOCKS="0"), timeout=TOOL_TIMEOUT,
                              stdin=subprocess.DEVNULL)
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return 0
    return int(done.stdout.strip()) if done.returncode == 0 and done.stdout.strip().isdigit() else 0


def builds(build):
    """Each build the tree made, as its configure described it, with the identity it carries."""
    found = []
    for description in sorted(glob.glob(os.path.join(glob.escape(build), "Identity", "*.json"))):
        text = tree_text(build, os.path.relpath(description, build))
        with faults_of(description):
            entry = json.loads(text)
        try:
            if not all(isinstance(entry[key], str) for key in ("image", "name", "hook")) or \
                    not isinstance(entry["defines"], list) or \
                    not all(isinstance(define, str) for define in entry["defines"]):
                raise TypeError
        except (KeyError, TypeError):
            raise UserFileError(description, "not a build description; configure the build again") from None
        image = entry["image"]
        if not IMAGE_NAME.fullmatch(image):
            raise UserFileError(description, f"the image name {image!r} is not a plain file name")
        if any(other["image"] == image for other in found):
            raise UserFileError(description, f"a second description of the image {image}")
        if not BUILD_NAME.fullmatch(entry["name"]):
            raise UserFileError(description, f"the build name {entry['name']!r} is not a plain name")
        for define in entry["defines"]:
            recorded(define, description, f"the define {define!r}")
        recorded(entry["hook"], description, "the platform hook's path")
        identity = os.path.join(build, "Identity", image + ".txt")
        entry["identity"] = tree_text(build, os.path.relpath(identity, build)).strip()
        fields = IDENTITY.fullmatch(entry["identity"])
        if not fields:
            raise UserFileError(identity, f"not a build identity (\"<version> <build name> <commit> <compiler>\", "
                                          f"the version as 1.1 or 1.2.0-dev.7+g0badc0de): {entry['identity'][:80]!r}")
        if fields["name"] != entry["name"]:
            raise UserFileError(identity, f"the identity of the build {fields['name']!r}, not of {entry['name']}")
        entry["stamp"] = fields.groupdict()
        found.append(entry)
    if not found:
        raise UserFileError(build, "no firmware builds in this tree; run `make image` first")
    return sorted(found, key=lambda entry: (entry["image"] != NAME, entry["image"]))   # the default build first


def hook_record(entry, source):
    """The build's platform hook as BUILDINFO names it (its path in the tree, else its file name)
    and the SHA-256 of its source."""
    hook = entry["hook"]
    # A board's own hook may lie anywhere its build was told; one named in the tree stays in it.
    data = read_bytes(hook, limit=MAX_MEMBER) if os.path.isabs(hook) else tree_file(source, hook)
    return (os.path.basename(hook) if os.path.isabs(hook) else hook), hashlib.sha256(data).hexdigest()


def build_info(version, commit, entries, overrides, tools, members):
    lines = [f"{NAME} {version}", f"commit: {commit}", f"overrides: {overrides or 'none'}", ""]
    for entry in entries:
        lines += [f"build: {entry['name']}",
                  f"  identity: {entry['identity']}",
                  f"  compiler: {entry['stamp']['compiler']}",
                  f"  image: {entry['image']}",
                  f"  defines: {' '.join(entry['defines']) or 'none'}",
                  f"  platform hook: {entry['hook']}",
                  f"  platform hook sha256: {entry['hook_sha256']}",
                  ""]
    lines += ["tools:"] + [f"  {what}: {line}" for what, line in tools] + [""]
    lines += ["files:"] + [f"  {member}" for member in members]
    return "\n".join(lines) + "\n"


def bundle(build, source, allow=()):
    """The bundle's name and its members, path -> bytes, BUILDINFO and SHA256SUMS included. A tree
    with changes or a build with overrides is refused unless allow names it."""
    values = cache(build)
    entries = builds(build)
    # The bundle is of the version and commit its files carry.
    stamps = {(entry["stamp"]["version"], entry["stamp"]["commit"]) for entry in entries}
    if len(stamps) != 1:
        raise UserFileError(build, f"the builds were made from different sources "
                                   f"({', '.join(' '.join(stamp) for stamp in sorted(stamps))}); run `make image` first")
    version, commit = stamps.pop()
    for entry in entries:
        entry["hook"], entry["hook_sha256"] = hook_record(entry, source)
    defines, hook = values.get("JORV_DEFINES"), values.get("JORV_PLATFORM_HOOK")
    for key, value in (("JORV_DEFINES", defines), ("JORV_PLATFORM_HOOK", hook)):
        recorded(value or "", os.path.join(build, "CMakeCache.txt"), key)
    overridden = bool(defines or hook) or any(entry["identity"].endswith(" +overrides") for entry in entries)
    top = top_folder(build, version, commit, entries[0]["name"] if overridden else None, allow)
    files = members(build, source, entries)
    overrides = "; ".join([f"JORV_DEFINES={defines}"] * bool(defines) +
                          [f"JORV_PLATFORM_HOOK={entries[0]['hook']}"] * bool(hook))
    tools = [("compiler", tool_version(values.get("CMAKE_CXX_COMPILER", "clang++"), "compiler")),
             ("linker", tool_version("lld-link", "linker")),
             ("cmake", tool_version(values.get("CMAKE_COMMAND", "cmake"), "CMake")),
             ("python", tool_version(values.get("Python3_EXECUTABLE", sys.executable), "Python"))]
    holder = copyright_holder(files["LICENSE"])
    files[".reuse/dep5"] = dep5(holder).encode()
    listed = sorted(list(files) + ["BUILDINFO", "SHA256SUMS", SPDX])
    files["BUILDINFO"] = build_info(version, commit, entries, overrides, tools, listed).encode()
    files[SPDX] = bill_of_materials(top, version, commit, holder, tools, files, commit_time(source)).encode()
    files["SHA256SUMS"] = "".join(f"{hashlib.sha256(files[path]).hexdigest()}  {path}\n"
                                  for path in sorted(files)).encode()
    return top, files


def top_folder(build, version, commit, overridden_build, allow):
    """The bundle's top folder, which names it: a board build with overrides (overridden_build, the
    build's name) and a tree with changes say so, and are refused unless allow names them."""
    top, faults, needed = f"{NAME}-{version}", [], []
    if overridden_build:
        top += f"-{overridden_build}-overrides"
        if "overrides" not in allow:
            faults.append("a board build with overrides, not the shipped configuration")
            needed.append("overrides")
    if commit.endswith("-dirty"):
        top += "-dirty"
        if "dirty" not in allow:
            faults.append(f"built from a tree with changes (commit {commit})")
            needed.append("dirty")
    if faults:
        raise UserFileError(build, f"{', and '.join(faults)}; give {' '.join('--allow ' + what for what in needed)} "
                                   f"to pack it as {top}.tar.gz")
    return top


def members(build, source, entries):
    """The files the bundle carries from the build and the tree, path -> bytes."""
    files = {}
    for entry in entries:
        for suffix in BUILD_FILES:
            files["Firmware/" + entry["image"] + suffix] = tree_file(build, entry["image"] + suffix,
                                                                     "run `make image` first")
    for document in DOCUMENTS:
        files[document.replace(os.sep, "/")] = tree_file(source, document)
    files[README[0]] = tree_file(source, README[1])
    tools_dir = os.path.join("Tools", "Firmware")
    for tool in TOOLS:
        files["Tools/" + tool] = tree_file(source, os.path.join(tools_dir, tool))
    package_dir = os.path.join(source, tools_dir, TOOL_PACKAGE)
    with faults_of(package_dir):
        package = sorted(os.listdir(package_dir))
    for name in package:
        if name.endswith(".py"):
            files[member_name(os.path.join("Tools", TOOL_PACKAGE, name), os.path.join(package_dir, name))] = \
                tree_file(source, os.path.join(tools_dir, TOOL_PACKAGE, name))
    # The headers are Include/ in the bundle, whichever folder of the tree holds them.
    for path in tree_files(os.path.join(source, "Driver", "Include")):
        relative = os.path.relpath(path, source)
        files[member_name(os.path.relpath(path, os.path.join(source, "Driver")), path)] = tree_file(source, relative)
    # Generated from Driver/Config/FileGuid.txt by the build.
    generated = os.path.join("Include", "Guid", "JorvNmiButtonDxeFile.h")
    files[generated.replace(os.sep, "/")] = tree_file(build, generated, "run `make image` first")
    return files


def copyright_holder(license_text):
    """The project's copyright line from its licence: "<year> <holder>"."""
    for line in license_text.decode("utf-8", "replace").splitlines():
        if line.startswith("Copyright (c) "):
            return line[len("Copyright (c) "):].strip()
    raise UserFileError("LICENSE", "no \"Copyright (c) \" line")


def dep5(holder):
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            f"Upstream-Name: {NAME}\n\n"
            f"Files: *\nCopyright: {holder}\nLicense: MIT\n\n"
            f"Files: {' '.join(GENERATED)}\nCopyright: {holder}\nLicense: MIT\n")


def reuse_records(files):
    """What `reuse spdx` says of each file of the bundle, path -> its record's lines, the bundle
    written out as it will be unpacked. A tree of any depth is written, read and removed without
    recursion in this process, and reuse is run with room for its own."""
    import tempfile
    work = tempfile.mkdtemp(prefix="make-dist-")
    try:
        for path, data in files.items():
            parts = path.split("/")
            folder = work
            for part in parts[:-1]:
                folder = os.path.join(folder, part)
                if not os.path.isdir(folder):
                    os.mkdir(folder)
            with open(os.path.join(folder, parts[-1]), "wb") as out:
                out.write(data)
        try:
            done = subprocess.run(reuse_command() + ["--root", work, "spdx"], capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, cwd=work)
        except OSError as error:
            raise UserFileError("reuse", f"cannot run it ({error.strerror or error}); Tools/ensure-packages.sh "
                                         "installs Debian's reuse") from None
    finally:
        remove_tree(work)
    if done.returncode != 0:
        raise UserFileError("reuse", f"spdx failed: {(done.stderr.strip().splitlines() or ['no output'])[-1]}")
    records = {}
    for block in done.stdout.split("\n\n"):
        lines = block.strip().splitlines()
        if lines and lines[0].startswith("FileName: ./"):
            records[lines[0][len("FileName: ./"):]] = lines[1:]
    return records


def reuse_command():
    """reuse as its own interpreter runs it, with a recursion limit that a deep tree does not reach:
    its walk of the tree recurses a level a folder."""
    found = shutil.which("reuse")
    if found:
        with open(found, "rb") as script:
            first = script.readline(256)
        interpreter = first[2:].decode("utf-8", "replace").strip() if first.startswith(b"#!") else ""
        if interpreter and " " not in interpreter and os.access(interpreter, os.X_OK):
            return [interpreter, "-c", "import sys; sys.setrecursionlimit(1 << 16); from reuse._main import main; "
                                       "sys.exit(main(sys.argv[1:]))"]
    return ["reuse"]


def remove_tree(top):
    """Removes a folder and all below it, deepest first, without recursion."""
    folders = [top]
    for folder in folders:
        for entry in os.scandir(folder):
            if entry.is_dir(follow_symlinks=False):
                folders.append(entry.path)
            else:
                os.unlink(entry.path)
    for folder in reversed(folders):
        os.rmdir(folder)


def bill_of_materials(top, version, commit, holder, tools, files, mtime):
    """The SPDX document of the bundle: reuse's record of every file with its licence, each file's
    SHA-256 beside reuse's SHA-1, and the toolchain that built the images as packages of their own.
    Every member but the document itself and SHA256SUMS (which lists the document) is in it."""
    import datetime
    records = reuse_records(files)
    package = "SPDXRef-Package-" + NAME
    created = datetime.datetime.fromtimestamp(mtime, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    lines = ["SPDXVersion: SPDX-2.2", "DataLicense: CC0-1.0", "SPDXID: SPDXRef-DOCUMENT", f"DocumentName: {top}",
             f"DocumentNamespace: https://spdx.org/spdxdocs/{top}-{commit}", f"Creator: Tool: make-dist.py {version}",
             "Creator: Tool: reuse", f"Created: {created}",
             f"Relationship: SPDXRef-DOCUMENT DESCRIBES {package}", "",
             f"PackageName: {NAME}", f"SPDXID: {package}", f"PackageVersion: {version}",
             "PackageDownloadLocation: NOASSERTION", "FilesAnalyzed: true",
             f"PackageVerificationCode: {verification_code(files)} (excludes: ./{SPDX}, ./SHA256SUMS)",
             "PackageLicenseConcluded: MIT", "PackageLicenseInfoFromFiles: MIT", "PackageLicenseDeclared: MIT",
             f"PackageCopyrightText: <text>{holder}</text>",
             f"PackageComment: <text>Built from commit {commit}.</text>", ""]
    for index, (what, line) in enumerate(tools):
        words = line.split()
        release = next((word for word in words if word[:1].isdigit()), "NOASSERTION")
        name = words[0] if words[0] != "Debian" or len(words) < 2 else words[1]
        reference = f"SPDXRef-Tool-{what}"
        lines += [f"PackageName: {name}", f"SPDXID: {reference}", f"PackageVersion: {release}",
                  "PackageDownloadLocation: NOASSERTION", "FilesAnalyzed: false",
                  "PackageLicenseConcluded: NOASSERTION", "PackageLicenseDeclared: NOASSERTION",
                  "PackageCopyrightText: NOASSERTION", f"PackageComment: <text>The {what}: {line}</text>",
                  f"Relationship: {reference} BUILD_TOOL_OF {package}", ""]
    for index, path in enumerate(sorted(files)):
        data = files[path]
        record = records.get(path)
        if record is None:
            # The licence texts and the REUSE information, which reuse itself does not list.
            record = [f"FileChecksum: SHA1: {hashlib.sha1(data).hexdigest()}", "LicenseConcluded: NOASSERTION",
                      "LicenseInfoInFile: NONE", "FileCopyrightText: NONE"]
        record = [line for line in record if not line.startswith(("SPDXID: ", "LicenseConcluded: "))]
        licences = [line.split(": ", 1)[1] for line in record if line.startswith("LicenseInfoInFile: ")]
        concluded = licences[0] if len(licences) == 1 and licences[0] not in ("NONE", "NOASSERTION") else "MIT"
        reference = f"SPDXRef-File-{index + 1}"
        lines += [f"FileName: ./{path}", f"SPDXID: {reference}"]
        lines += [line for line in record if line.startswith("FileChecksum: ")]
        lines += [f"FileChecksum: SHA256: {hashlib.sha256(data).hexdigest()}", f"LicenseConcluded: {concluded}"]
        lines += [line for line in record if not line.startswith("FileChecksum: ")]
        lines += [f"Relationship: {package} CONTAINS {reference}", ""]
    return "\n".join(lines)


def verification_code(files):
    """SPDX's package verification code: the SHA-1 of the files' sorted SHA-1s, written together."""
    return hashlib.sha1("".join(sorted(hashlib.sha1(data).hexdigest() for data in files.values()))
                        .encode()).hexdigest()


def tarball(top, files, mtime):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for path in sorted(files):
            info = tarfile.TarInfo(f"{top}/{path}")
            info.size, info.mtime = len(files[path]), mtime
            info.mode = 0o755 if path in {"Tools/" + tool for tool in TOOLS} else 0o644
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            tar.addfile(info, io.BytesIO(files[path]))
    packed = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=packed, compresslevel=9, mtime=0) as out:
        out.write(raw.getvalue())
    return packed.getvalue()


def main(argv):
    parser = ArgumentParser(prog="make-dist", description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the built image tree (build/uefi)")
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--output", required=True, help="the directory the bundle goes into")
    parser.add_argument("--allow", action="append", choices=("dirty", "overrides"), default=[],
                        help="pack a build from a tree with changes, or one with overrides, under a name that says so")
    args = parser.parse_args(argv)
    top, files = bundle(args.build, args.source, args.allow)
    data = tarball(top, files, commit_time(args.source))
    output = os.path.join(args.output, top + ".tar.gz")
    with faults_of(args.output):
        os.makedirs(args.output, exist_ok=True)
    check_outputs([], [("bundle", output)])
    write_files([(output, data)])
    print(f"make-dist: {output}: {len(files)} files, {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(run(main, tool="make-dist"))
