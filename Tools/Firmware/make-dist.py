#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the release bundle JorvNmiButtonDxe-<version>.tar.gz from a built image tree.

  make-dist.py --build build/uefi --source . --output build/dist [--allow dirty] [--allow overrides]

A bundle under the shipped name is of a shipped build from a tree without changes. A build from a
tree with changes, or one with overrides, is packed only when asked for with --allow, and its name
says so: JorvNmiButtonDxe-<version>[-<build name>-overrides][-dirty].tar.gz.

The bundle holds every build's .efi, .ffs, .map and .debug, the public headers, the image tools
a platform needs without the source tree (Tools/: add-driver.py, make-ffs.py, image-version.py and
jorv-symbolize, with the jorvfw package they import), LICENSE, CHANGELOG.md, INTEGRATION.md,
SHA256SUMS and BUILDINFO (the commit, the version, each build's name and settings, the tools that
made it, and every file of the bundle). The same inputs give the same
bytes: members sorted by name, owned by 0:0 with no user names, dated at the commit, and gzip
without a name or a time. It reads only regular files of the build and source trees (a link that
leads out of its tree, a pipe or a device is refused unopened), and every member's name stays inside
the bundle's top folder. On any error it prints one line and writes nothing.
"""
import glob
import gzip
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile

from jorvfw.userfiles import ArgumentParser, UserFileError, check_outputs, faults_of, read_bytes, run, write_files

NAME = "JorvNmiButtonDxe"
BUILD_FILES = (".efi", ".ffs", ".map", ".debug")
DOCUMENTS = ("LICENSE", "CHANGELOG.md", "INTEGRATION.md")
MAX_MEMBER = 256 << 20                               # far more than any file of a bundle
IMAGE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._+-]*")  # a build's image: one plain file name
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
                              stdin=subprocess.DEVNULL)
    except (OSError, ValueError) as error:
        raise UserFileError(command, f"cannot run the {what} ({getattr(error, 'strerror', None) or error})") from None
    lines = (done.stdout or done.stderr).strip().splitlines()
    if done.returncode != 0 or not lines:
        raise UserFileError(command, f"the {what} does not tell its version")
    return lines[0].strip()


def commit_time(source):
    """The commit's time in seconds since 1970: the members' date. 0 outside a checkout."""
    try:
        done = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True,
                              env=dict(os.environ, GIT_OPTIONAL_LOCKS="0"))
    except OSError:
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
        entry["identity"] = tree_text(build, os.path.join("Identity", image + ".txt")).strip()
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
    # "<version> <name> <commit>[ +overrides]": the bundle is of the version and commit its files carry.
    stamps = {tuple(entry["identity"].split(" ")[0:3:2]) for entry in entries}
    if len(stamps) != 1 or len(next(iter(stamps))) != 2:
        raise UserFileError(build, f"the builds were made from different sources "
                                   f"({', '.join(' '.join(stamp) for stamp in sorted(stamps))}); run `make image` first")
    version, commit = stamps.pop()
    for entry in entries:
        entry["hook"], entry["hook_sha256"] = hook_record(entry, source)
    defines, hook = values.get("JORV_DEFINES"), values.get("JORV_PLATFORM_HOOK")
    overridden = bool(defines or hook) or any(entry["identity"].endswith(" +overrides") for entry in entries)
    top, faults, needed = f"{NAME}-{version}", [], []
    if overridden:
        top += f"-{entries[0]['name']}-overrides"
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

    files = {}
    for entry in entries:
        for suffix in BUILD_FILES:
            files["Firmware/" + entry["image"] + suffix] = tree_file(build, entry["image"] + suffix,
                                                                     "run `make image` first")
    for document in DOCUMENTS:
        files[document] = tree_file(source, document)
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
    include = os.path.join(source, "Include")
    for root, directories, names in os.walk(include):
        directories.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            relative = os.path.relpath(path, source)
            files[member_name(relative, path)] = tree_file(source, relative)
    # Generated from Config/FileGuid.txt by the build.
    generated = os.path.join("Include", "Guid", "JorvNmiButtonDxeFile.h")
    files[generated.replace(os.sep, "/")] = tree_file(build, generated, "run `make image` first")

    overrides = "; ".join([f"JORV_DEFINES={defines}"] * bool(defines) +
                          [f"JORV_PLATFORM_HOOK={entries[0]['hook']}"] * bool(hook))
    tools = [("compiler", tool_version(values.get("CMAKE_CXX_COMPILER", "clang++"), "compiler")),
             ("linker", tool_version("lld-link", "linker")),
             ("cmake", tool_version(values.get("CMAKE_COMMAND", "cmake"), "CMake")),
             ("python", tool_version(values.get("Python3_EXECUTABLE", sys.executable), "Python"))]
    members = sorted(list(files) + ["BUILDINFO", "SHA256SUMS"])
    files["BUILDINFO"] = build_info(version, commit, entries, overrides, tools, members).encode()
    files["SHA256SUMS"] = "".join(f"{hashlib.sha256(files[path]).hexdigest()}  {path}\n"
                                  for path in sorted(files)).encode()
    return top, files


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
