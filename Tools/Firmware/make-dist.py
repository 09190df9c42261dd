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
without a name or a time. On any error it prints one line and writes nothing.
"""
import argparse
import glob
import gzip
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile

from jorvfw.atomic import write_all

NAME = "JorvNmiButtonDxe"
BUILD_FILES = (".efi", ".ffs", ".map", ".debug")
DOCUMENTS = ("LICENSE", "CHANGELOG.md", "INTEGRATION.md")
# The tools that travel, from Tools/Firmware to Tools/ in the bundle; they run with python3 alone.
TOOLS = ("add-driver.py", "make-ffs.py", "image-version.py", "jorv-symbolize")
TOOL_PACKAGE = "jorvfw"


class DistError(Exception):
    pass


def read_text(path, what):
    try:
        with open(path, encoding="utf-8") as source:
            return source.read()
    except (OSError, UnicodeDecodeError) as error:
        raise DistError(f"{path}: cannot read {what} ({getattr(error, 'strerror', None) or error})")


def read_bytes(path):
    try:
        with open(path, "rb") as source:
            return source.read()
    except OSError as error:
        raise DistError(f"{path}: {error.strerror}; run `make image` first")


def cache(build):
    """The build tree's CMake cache, NAME -> value."""
    values = {}
    for line in read_text(os.path.join(build, "CMakeCache.txt"), "the CMake cache").splitlines():
        if line and not line.startswith(("#", "//")) and ":" in line and "=" in line:
            key, value = line.split("=", 1)
            values[key.split(":", 1)[0]] = value
    return values


def tool_version(command, what):
    """The first line a tool prints for --version."""
    try:
        done = subprocess.run([command, "--version"], capture_output=True, text=True, errors="replace")
    except OSError as error:
        raise DistError(f"{command}: cannot run the {what} ({error.strerror})")
    lines = (done.stdout or done.stderr).strip().splitlines()
    if done.returncode != 0 or not lines:
        raise DistError(f"{command}: the {what} does not tell its version")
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
    for description in sorted(glob.glob(os.path.join(build, "Identity", "*.json"))):
        try:
            entry = json.loads(read_text(description, "a build description"))
            image = entry["image"]
            if not all(isinstance(entry[key], str) for key in ("image", "name", "hook")) or \
                    not all(isinstance(define, str) for define in entry["defines"]):
                raise TypeError
        except (ValueError, KeyError, TypeError):
            raise DistError(f"{description}: not a build description; configure the build again")
        entry["identity"] = read_text(os.path.join(build, "Identity", image + ".txt"), "the build's identity").strip()
        found.append(entry)
    if not found:
        raise DistError(f"{build}: no firmware builds in this tree; run `make image` first")
    return sorted(found, key=lambda entry: (entry["image"] != NAME, entry["image"]))   # the default build first


def hook_record(entry, source):
    """The build's platform hook as BUILDINFO names it (its path in the tree, else its file name)
    and the SHA-256 of its source."""
    hook = entry["hook"]
    path = hook if os.path.isabs(hook) else os.path.join(source, hook)
    try:
        with open(path, "rb") as hook_source:
            digest = hashlib.sha256(hook_source.read()).hexdigest()
    except OSError as error:
        raise DistError(f"{path}: cannot read the platform hook of {entry['image']} ({error.strerror})")
    return (os.path.basename(hook) if os.path.isabs(hook) else hook), digest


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
        raise DistError(f"{build}: the builds were made from different sources "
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
        raise DistError(f"{build}: {', and '.join(faults)}; give {' '.join('--allow ' + what for what in needed)} "
                        f"to pack it as {top}.tar.gz")

    files = {}
    for entry in entries:
        for suffix in BUILD_FILES:
            files["Firmware/" + entry["image"] + suffix] = read_bytes(os.path.join(build, entry["image"] + suffix))
    for document in DOCUMENTS:
        files[document] = read_bytes(os.path.join(source, document))
    tools_dir = os.path.join(source, "Tools", "Firmware")
    for tool in TOOLS:
        files["Tools/" + tool] = read_bytes(os.path.join(tools_dir, tool))
    try:
        package = sorted(os.listdir(os.path.join(tools_dir, TOOL_PACKAGE)))
    except OSError as error:
        raise DistError(f"{os.path.join(tools_dir, TOOL_PACKAGE)}: {error.strerror}")
    for name in package:
        if name.endswith(".py"):
            files[f"Tools/{TOOL_PACKAGE}/{name}"] = read_bytes(os.path.join(tools_dir, TOOL_PACKAGE, name))
    include = os.path.join(source, "Include")
    for root, directories, names in os.walk(include):
        directories.sort()
        for name in names:
            path = os.path.join(root, name)
            files[os.path.relpath(path, source).replace(os.sep, "/")] = read_bytes(path)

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the built image tree (build/uefi)")
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--output", required=True, help="the directory the bundle goes into")
    parser.add_argument("--allow", action="append", choices=("dirty", "overrides"), default=[],
                        help="pack a build from a tree with changes, or one with overrides, under a name that says so")
    args = parser.parse_args()
    try:
        top, files = bundle(args.build, args.source, args.allow)
        data = tarball(top, files, commit_time(args.source))
        try:
            os.makedirs(args.output, exist_ok=True)
            output = os.path.join(args.output, top + ".tar.gz")
            write_all([(output, data)])
        except OSError as error:
            raise DistError(f"{args.output}: cannot write the bundle ({error.strerror})")
    except DistError as error:
        print(f"make-dist: {error}", file=sys.stderr)
        return 1
    print(f"make-dist: {output}: {len(files)} files, {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
