# SPDX-License-Identifier: MIT
"""The release bundle make-dist.py writes from the built image tree: what it holds, its checksums
and build record, the same bytes every time, and a board build's overrides in its record."""
import contextlib
import glob
import gzip
import hashlib
import importlib.util
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import unittest.mock

from BundleSupport import (DEFAULT_IMAGE, SOURCE_DIR, UEFI_BUILD, allow_arguments, built_commit, bundle_version,
                           dirty_allowance, make_dist, sha256_of, version)

MAKE_DIST = os.path.join(SOURCE_DIR, "Tools", "Firmware", "make-dist.py")
IMAGES = [DEFAULT_IMAGE, DEFAULT_IMAGE + "-AssertContinue", DEFAULT_IMAGE + "-Release"]
BUILD_FILES = [".efi", ".ffs", ".map", ".debug"]
DOCUMENTS = ["LICENSE", "CHANGELOG.md", "INTEGRATION.md", "LICENSES/MIT.txt"]
SPDX = DEFAULT_IMAGE + ".spdx"
# The bundle's own files: what make-dist writes, and the adopter's README from its source in the tree.
WRITTEN = {"BUILDINFO", "SHA256SUMS", SPDX, ".reuse/dep5"}
README = ("README.md", os.path.join("docs", "Bundle-README.md"))
TOOLS = ["add-driver.py", "make-ffs.py", "image-version.py", "jorv-symbolize"]
TOOLS_DIR = os.path.join(SOURCE_DIR, "Tools", "Firmware")


def git(*args, cwd=SOURCE_DIR):
    return subprocess.run(["git", "-C", cwd, *args], capture_output=True, text=True, check=True).stdout.strip()


def copy_of_build(build, work):
    """The build tree's files and build descriptions, without its object directories."""
    copy = os.path.join(work, os.path.basename(build))
    shutil.copytree(build, copy, ignore=object_directories(build))
    return copy


def object_directories(build):
    """For copytree: every directory of build but the build descriptions and the generated headers."""
    kept = {"Identity", "Include", os.path.join("Include", "Guid")}
    return lambda directory, names: [name for name in names if os.path.isdir(os.path.join(directory, name))
                                     and os.path.relpath(os.path.join(directory, name), build) not in kept]


def restamp(build, commit, suffix="", version_text=None):
    """Rewrites every identity of the build as made from commit, with suffix after it, and as of
    version when given."""
    for path in glob.glob(os.path.join(build, "Identity", "*.txt")):
        with open(path) as source:
            fields = source.read().strip().split(" ")[:4]
        fields[2] = commit
        if version_text:
            fields[0] = version_text
        with open(path, "w") as out:
            out.write(" ".join(fields) + suffix + "\n")


def read(path):
    with open(path, "rb") as source:
        return source.read()


def ends_with_version_section(ffs, text):
    """The firmware file's last section is the version section: build number 0, the text in UCS-2, NUL."""
    body = b"\0\0" + (text + "\0").encode("utf-16-le")
    return ffs.endswith((4 + len(body)).to_bytes(3, "little") + b"\x14" + body)


def build_info_sections(text):
    """BUILDINFO's header lines, its builds (name -> their "key: value" lines), tools and files."""
    header, builds, tools, files, current = {}, {}, {}, [], None
    for line in text.splitlines():
        if not line:
            current = None
        elif line.startswith("build: "):
            current = builds.setdefault(line[len("build: "):], {})
        elif line in ("tools:", "files:"):
            current = line
        elif current == "files:":
            files.append(line.strip())
        elif current == "tools:":
            key, value = line.strip().split(": ", 1)
            tools[key] = value
        elif isinstance(current, dict):
            key, value = line.strip().split(": ", 1)
            current[key] = value
        elif ": " in line:
            key, value = line.split(": ", 1)
            header[key] = value
    return header, builds, tools, files


class Bundle(unittest.TestCase):
    """The bundle of the shipped builds in build/uefi, made twice."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        # Built from a tree with changes, the bundle needs asking for, and says so in its name.
        allow, ending = dirty_allowance(UEFI_BUILD)
        cls.name = f"JorvNmiButtonDxe-{bundle_version(UEFI_BUILD)}{ending}"
        cls.tarballs = []
        for run in ("first", "second"):
            done = make_dist(UEFI_BUILD, os.path.join(cls.work.name, run), *allow)
            assert done.returncode == 0, done.stderr
            cls.tarballs.append(read(os.path.join(cls.work.name, run, cls.name + ".tar.gz")))
        with tarfile.open(fileobj=io.BytesIO(cls.tarballs[0]), mode="r:gz") as tar:
            cls.infos = tar.getmembers()
            cls.files = {info.name: tar.extractfile(info).read() for info in cls.infos if info.isfile()}

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def member(self, path):
        return self.files[f"{self.name}/{path}"]

    def paths(self):
        return {name[len(self.name) + 1:] for name in self.files}

    def test_twice_the_same_bytes(self):
        self.assertEqual(self.tarballs[0], self.tarballs[1])

    def test_it_unpacks_into_its_top_folder_alone(self):
        with tempfile.TemporaryDirectory() as work:
            tarball = os.path.join(work, self.name + ".tar.gz")
            with open(tarball, "wb") as out:
                out.write(self.tarballs[0])
            self.assertEqual(extraction_faults(tarball, self.name), [])

    def test_it_holds_the_builds_headers_and_documents_and_nothing_else(self):
        expected = {*WRITTEN, *DOCUMENTS, README[0]}
        expected |= {f"Firmware/{image}{suffix}" for image in IMAGES for suffix in BUILD_FILES}
        for root, _, names in os.walk(os.path.join(SOURCE_DIR, "Driver", "Include")):
            expected |= {os.path.relpath(os.path.join(root, name), os.path.join(SOURCE_DIR, "Driver")) for name in names}
        generated = "Include/Guid/JorvNmiButtonDxeFile.h"   # the build's, from Driver/Config/FileGuid.txt
        expected.add(generated)
        tools = {f"Tools/{tool}": os.path.join(TOOLS_DIR, tool) for tool in TOOLS}
        tools |= {f"Tools/jorvfw/{name}": os.path.join(TOOLS_DIR, "jorvfw", name)
                  for name in os.listdir(os.path.join(TOOLS_DIR, "jorvfw")) if name.endswith(".py")}
        self.assertIn("Tools/jorvfw/pi.py", tools)
        self.assertEqual(self.paths(), expected | set(tools))
        for path, origin in tools.items():
            self.assertEqual(self.member(path), read(origin), path)
        self.assertEqual(len(self.files), len(self.infos), "regular files only, each once")
        for image in IMAGES:
            for suffix in BUILD_FILES:
                self.assertEqual(self.member(f"Firmware/{image}{suffix}"), read(os.path.join(UEFI_BUILD, image + suffix)))
        self.assertEqual(self.member(README[0]), read(os.path.join(SOURCE_DIR, README[1])))
        self.assertEqual(self.member(generated), read(os.path.join(UEFI_BUILD, generated)))
        self.assertIn(b"0x4ED981AD, 0xE89B, 0x4EE4", self.member(generated))
        for path in self.paths() - WRITTEN - {README[0], generated} \
                - {f"Firmware/{i}{s}" for i in IMAGES for s in BUILD_FILES} \
                - set(tools):
            origin = os.path.join("Driver", path) if path.startswith("Include/") else path  # headers: Driver/Include
            self.assertEqual(self.member(path), read(os.path.join(SOURCE_DIR, origin)), path)

    def test_members_carry_nothing_of_the_machine_or_the_moment(self):
        commit_time = int(git("log", "-1", "--format=%ct"))
        self.assertEqual([info.name for info in self.infos], sorted(info.name for info in self.infos))
        for info in self.infos:
            tool = info.name[len(self.name) + 1:] in {f"Tools/{tool}" for tool in TOOLS}
            self.assertEqual((info.uid, info.gid, info.uname, info.gname, info.mode, info.mtime),
                             (0, 0, "", "", 0o755 if tool else 0o644, commit_time), info.name)
        # gzip header: no file name (FLG.FNAME clear) and MTIME 0.
        self.assertEqual(self.tarballs[0][:3], b"\x1f\x8b\x08")
        self.assertEqual(self.tarballs[0][3] & 0x08, 0)
        self.assertEqual(self.tarballs[0][4:8], bytes(4))
        self.assertEqual(gzip.decompress(self.tarballs[0])[:len(self.name)], self.name.encode())

    def test_sha256sums_match_every_other_file(self):
        listed = {}
        for line in self.member("SHA256SUMS").decode().splitlines():
            match = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
            self.assertIsNotNone(match, line)
            listed[match.group(2)] = match.group(1)
        self.assertEqual(set(listed), self.paths() - {"SHA256SUMS"})
        for path, digest in listed.items():
            self.assertEqual(hashlib.sha256(self.member(path)).hexdigest(), digest, path)

    def test_buildinfo_lists_the_bundle_and_records_each_build(self):
        header, builds, tools, files = build_info_sections(self.member("BUILDINFO").decode())
        self.assertEqual(files, sorted(self.paths()), "BUILDINFO lists exactly the bundle's files")
        head = git("rev-parse", "HEAD")[:8]
        self.assertIn(header["commit"], (head, head + "-dirty"))
        self.assertEqual(header["overrides"], "none")
        self.assertEqual(set(builds), {"default", "AssertContinue", "Release"})
        compiler = "clang-" + subprocess.run(["clang++", "-dumpversion"], capture_output=True, text=True,
                                             check=True).stdout.strip()
        self.assertEqual(self.member("BUILDINFO").decode().splitlines()[0], f"JorvNmiButtonDxe {bundle_version(UEFI_BUILD)}")
        for name, image in (("default", IMAGES[0]), ("AssertContinue", IMAGES[1]), ("Release", IMAGES[2])):
            build = builds[name]
            self.assertEqual(build["image"], image)
            # What the record says is what the firmware file it ships says of itself.
            self.assertTrue(ends_with_version_section(self.member(f"Firmware/{image}.ffs"), build["identity"]),
                            build["identity"])
            self.assertEqual(build["identity"], f"{bundle_version(UEFI_BUILD)} {name} {header['commit']} {compiler}")
            self.assertEqual(build["compiler"], compiler)
            hook = "Driver/Library/SuperIoPlatformHookLib/SuperIoPlatformHookLib.cpp"
            self.assertEqual(build["platform hook"], hook)
            self.assertEqual(build["platform hook sha256"], sha256_of(os.path.join(SOURCE_DIR, hook)))
        self.assertEqual(builds["default"]["defines"], "none")
        self.assertEqual(builds["AssertContinue"]["defines"], "JORV_DEBUG_PROPERTY_MASK=0x0F")
        self.assertEqual(builds["Release"]["defines"], "JORV_DEBUG_PROPERTY_MASK=0x00")
        for what, pattern in (("compiler", r"clang version \d+\.\d+"), ("linker", r"LLD \d+\.\d+"),
                              ("cmake", r"cmake version \d+\.\d+"), ("python", r"Python 3\.\d+")):
            self.assertRegex(tools.get(what, ""), pattern, what)


def spdx_sections(text):
    """The SPDX document's packages (SPDXID -> their tag lines) and files (path -> tag -> values)."""
    packages, files = {}, {}
    for block in text.split("\n\n"):
        tags = {}
        for line in block.strip().splitlines():
            tag, value = line.split(": ", 1)
            tags.setdefault(tag, []).append(value)
        if "FileName" in tags:
            files[tags["FileName"][0][len("./"):]] = tags
        elif "PackageName" in tags:
            packages[tags["SPDXID"][0]] = tags
    return packages, files


class BillOfMaterials(unittest.TestCase):
    """The bundle's SPDX document against the bundle itself, and against what reuse finds in it."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        allow, ending = dirty_allowance(UEFI_BUILD)
        name = f"JorvNmiButtonDxe-{bundle_version(UEFI_BUILD)}{ending}"
        done = make_dist(UEFI_BUILD, cls.work.name, *allow)
        assert done.returncode == 0, done.stderr
        with tarfile.open(os.path.join(cls.work.name, name + ".tar.gz")) as tar:
            tar.extractall(cls.work.name)
        cls.top = os.path.join(cls.work.name, name)
        cls.paths = {os.path.relpath(os.path.join(root, file), cls.top)
                     for root, _, names in os.walk(cls.top) for file in names}
        cls.packages, cls.files = spdx_sections(read(os.path.join(cls.top, SPDX)).decode())
        cls.build_info = build_info_sections(read(os.path.join(cls.top, "BUILDINFO")).decode())

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_each_member_with_its_checksums_and_licence(self):
        self.assertEqual(set(self.files), self.paths - {SPDX, "SHA256SUMS"}, "every member but itself and SHA256SUMS")
        for path, tags in self.files.items():
            data = read(os.path.join(self.top, path))
            self.assertEqual(sorted(tags["FileChecksum"]), [f"SHA1: {hashlib.sha1(data).hexdigest()}",
                                                            f"SHA256: {hashlib.sha256(data).hexdigest()}"], path)
            self.assertEqual(tags["LicenseConcluded"], ["MIT"], path)
            self.assertEqual(tags["Relationship"], [f"SPDXRef-Package-JorvNmiButtonDxe CONTAINS {tags['SPDXID'][0]}"])
        self.assertEqual(len({tags["SPDXID"][0] for tags in self.files.values()}), len(self.files), "one ID each")

    def test_reuse_finds_the_same_licences_and_copyrights_in_the_unpacked_bundle(self):
        done = subprocess.run(["reuse", "--root", self.top, "lint"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout[-2000:])
        done = subprocess.run(["reuse", "--root", self.top, "spdx"], capture_output=True, text=True, check=True)
        _, found = spdx_sections(done.stdout)
        self.assertGreater(len(found), 30)
        for path, tags in found.items():
            if path in (SPDX, "SHA256SUMS"):
                continue   # the document lists neither: SHA256SUMS lists the document
            for tag in ("LicenseInfoInFile", "FileCopyrightText"):
                self.assertEqual(self.files[path][tag], tags[tag], f"{path}: {tag}")
            self.assertEqual(self.files[path]["LicenseInfoInFile"], ["MIT"], path)
        for path in set(self.files) - set(found):
            self.assertTrue(path.startswith(("LICENSE", ".reuse/")), f"reuse lists {path}")

    def test_the_toolchain_that_built_the_images(self):
        _, builds, tools, _ = self.build_info
        package = self.packages["SPDXRef-Package-JorvNmiButtonDxe"]
        self.assertEqual(package["PackageVersion"], [bundle_version(UEFI_BUILD)])
        for what, name in (("compiler", "clang"), ("linker", "LLD")):
            tool = self.packages[f"SPDXRef-Tool-{what}"]
            self.assertEqual(tool["PackageName"], [name])
            self.assertEqual(tool["PackageVersion"], [re.search(r"\d+\.\d+\.\d+", tools[what])[0]], what)
            self.assertEqual(tool["Relationship"], [f"SPDXRef-Tool-{what} BUILD_TOOL_OF SPDXRef-Package-JorvNmiButtonDxe"])
        self.assertEqual({build["compiler"] for build in builds.values()},
                         {"clang-" + self.packages["SPDXRef-Tool-compiler"]["PackageVersion"][0]})


class BoardBuildBundle(unittest.TestCase):
    def test_the_record_names_the_board_build_its_overrides_and_its_hook(self):
        define = "JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042"
        with tempfile.TemporaryDirectory() as work:
            # A hook outside the tree is recorded by its file name, with its contents' digest.
            hook = os.path.join(work, "MyBoardHook.cpp")
            shutil.copy(os.path.join(SOURCE_DIR, "Tests", "Support", "NoSuperIoPlatformHook.cpp"), hook)
            build = os.path.join(work, "myboard")
            done = subprocess.run(["cmake", "--preset", "uefi", "-B", build, "-DJORV_DEFINES=" + define,
                                   "-DJORV_PLATFORM_HOOK=" + hook], cwd=SOURCE_DIR, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            done = subprocess.run(["cmake", "--build", build, "-j3", "--target", *(image + "Ffs" for image in IMAGES)],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            allow, ending = dirty_allowance(build)
            output = os.path.join(work, "dist")
            built_version = bundle_version(build)
            name = f"JorvNmiButtonDxe-{built_version}-myboard-overrides{ending}"
            # Changes in the tree are allowed here: the refusal is the board build's alone.
            done = make_dist(build, output, *allow)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr, f"make-dist: {build}: a board build with overrides, not the shipped "
                                          f"configuration; give --allow overrides to pack it as {name}.tar.gz\n")
            self.assertFalse(os.path.exists(output), "nothing written")
            done = make_dist(build, output, "overrides", *allow)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(os.listdir(output), [name + ".tar.gz"])
            with tarfile.open(os.path.join(output, name + ".tar.gz")) as tar:
                text = tar.extractfile(f"{name}/BUILDINFO").read().decode()
            digest = sha256_of(hook)
        header, builds, _, _ = build_info_sections(text)
        self.assertEqual(header["overrides"], f"JORV_DEFINES={define}; JORV_PLATFORM_HOOK=MyBoardHook.cpp")
        self.assertNotIn(work, text, "nothing of the machine's paths")
        self.assertEqual(set(builds), {"myboard", "myboard-AssertContinue", "myboard-Release"})
        self.assertEqual(builds["myboard"]["identity"], f"{built_version} myboard {header['commit']} "
                                                        f"{builds['myboard']['compiler']} +overrides")
        self.assertEqual(sorted(builds["myboard-Release"]["defines"].split()),
                         sorted([define, "JORV_DEBUG_PROPERTY_MASK=0x00"]))
        self.assertEqual(builds["myboard"]["defines"], define)
        self.assertEqual(sorted(builds["myboard-AssertContinue"]["defines"].split()),
                         sorted([define, "JORV_DEBUG_PROPERTY_MASK=0x0F"]))
        for build in builds.values():
            self.assertEqual((build["platform hook"], build["platform hook sha256"]), ("MyBoardHook.cpp", digest))


class ShippedName(unittest.TestCase):
    """The bundle's name against what its builds say of themselves, on a copy of build/uefi whose
    identities are rewritten: a clean shipped build, one from a tree with changes, one with overrides."""

    CASES = [
        # commit, identity suffix, allowed, the name, or the refusal's text
        ("0badc0de", "", (), f"JorvNmiButtonDxe-{version()}", None),
        ("0badc0de", "", ("dirty", "overrides"), f"JorvNmiButtonDxe-{version()}", None),
        ("0badc0de-dirty", "", (), None, "built from a tree with changes (commit 0badc0de-dirty); "
                                         f"give --allow dirty to pack it as JorvNmiButtonDxe-{version()}-dirty.tar.gz"),
        ("0badc0de-dirty", "", ("dirty",), f"JorvNmiButtonDxe-{version()}-dirty", None),
        ("0badc0de", " +overrides", ("dirty",), None, "a board build with overrides, not the shipped configuration; "
                                                    "give --allow overrides to pack it as "
                                                    f"JorvNmiButtonDxe-{version()}-default-overrides.tar.gz"),
        ("0badc0de-dirty", " +overrides", ("overrides",), None, "built from a tree with changes (commit 0badc0de-dirty); "
                                                              "give --allow dirty to pack it as "
                                                              f"JorvNmiButtonDxe-{version()}-default-overrides-dirty.tar.gz"),
        ("0badc0de-dirty", " +overrides", (), None, "a board build with overrides, not the shipped configuration, and "
                                                  "built from a tree with changes (commit 0badc0de-dirty); give --allow "
                                                  "overrides --allow dirty to pack it as "
                                                  f"JorvNmiButtonDxe-{version()}-default-overrides-dirty.tar.gz"),
        ("0badc0de-dirty", " +overrides", ("overrides", "dirty"),
         f"JorvNmiButtonDxe-{version()}-default-overrides-dirty", None),
    ]

    # A release build and a development build, as their identities name them: the bundle is named
    # by the version, and BUILDINFO's first line says it. (version, the name)
    VERSIONS = [("1.1", "JorvNmiButtonDxe-1.1"),
                ("1.2.0-dev.7+g0badc0de", "JorvNmiButtonDxe-1.2.0-dev.7+g0badc0de")]

    def test_a_release_and_a_development_build(self):
        with tempfile.TemporaryDirectory() as work:
            build = copy_of_build(UEFI_BUILD, work)
            for version_text, name in self.VERSIONS:
                with self.subTest(version=version_text):
                    restamp(build, "0badc0de", version_text=version_text)
                    output = os.path.join(work, "dist")
                    shutil.rmtree(output, ignore_errors=True)
                    done = make_dist(build, output)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(os.listdir(output), [name + ".tar.gz"])
                    with tarfile.open(os.path.join(output, name + ".tar.gz")) as tar:
                        text = tar.extractfile(f"{name}/BUILDINFO").read().decode()
                    self.assertEqual(text.splitlines()[0], f"JorvNmiButtonDxe {version_text}")
                    _, builds, _, _ = build_info_sections(text)
                    self.assertTrue(all(entry["identity"].startswith(version_text + " ") for entry in builds.values()))

    def test_each_state_of_the_build(self):
        with tempfile.TemporaryDirectory() as work:
            build = copy_of_build(UEFI_BUILD, work)
            for commit, suffix, allow, name, refusal in self.CASES:
                with self.subTest(commit=commit, suffix=suffix, allow=allow):
                    restamp(build, commit, suffix, version_text=version())
                    output = os.path.join(work, "dist")
                    shutil.rmtree(output, ignore_errors=True)
                    done = make_dist(build, output, *allow)
                    if refusal:
                        self.assertEqual(done.returncode, 1)
                        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                        self.assertEqual(done.stderr, f"make-dist: {build}: {refusal}\n")
                        self.assertFalse(os.path.exists(output), "nothing written")
                        continue
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(os.listdir(output), [name + ".tar.gz"])
                    with tarfile.open(os.path.join(output, name + ".tar.gz")) as tar:
                        self.assertTrue(all(member.startswith(name + "/") for member in tar.getnames()))
                        header, _, _, _ = build_info_sections(
                            tar.extractfile(f"{name}/BUILDINFO").read().decode())
                    self.assertEqual(header["commit"], commit)


class BadBuildTree(unittest.TestCase):
    def test_a_tree_without_builds_gets_one_line_and_no_bundle(self):
        with tempfile.TemporaryDirectory() as work:
            build = os.path.join(work, "empty")
            os.mkdir(build)
            with open(os.path.join(build, "CMakeCache.txt"), "w") as out:
                out.write("JORV_BUILD:STRING=uefi\n")
            output = os.path.join(work, "dist")
            for tree in (build, os.path.join(work, "missing")):
                with self.subTest(tree=tree):
                    done = make_dist(tree, output)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertIn(tree, done.stderr)
                    self.assertNotIn("Traceback", done.stderr)
                    self.assertFalse(os.path.exists(output) and os.listdir(output), "nothing written")

    def test_builds_of_different_commits_are_not_bundled(self):
        with tempfile.TemporaryDirectory() as work:
            build = os.path.join(work, "uefi")
            shutil.copytree(UEFI_BUILD, build, ignore=object_directories(UEFI_BUILD))
            stale = os.path.join(build, "Identity", IMAGES[1] + ".txt")
            with open(stale) as source:
                fields = source.read().split(" ")
            fields[2] = "0badc0de"
            with open(stale, "w") as out:
                out.write(" ".join(fields))
            done = make_dist(build, os.path.join(work, "dist"))
            self.assertEqual(done.returncode, 1)
            self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
            self.assertIn("0badc0de", done.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "dist")))


def copy_build(work):
    """The shipped build tree's files that make-dist reads, in a tree of the test's own."""
    build = os.path.join(work, "uefi")
    shutil.copytree(UEFI_BUILD, build, ignore=object_directories(UEFI_BUILD))
    return build


def copy_source(work):
    source = os.path.join(work, "source")
    shutil.copytree(SOURCE_DIR, source, symlinks=True, ignore=shutil.ignore_patterns("build", ".git"))
    return source


def identity_of(text):
    """The first build's identity text replaced by text."""
    def make(build, source):
        path = os.path.join(build, "Identity", IMAGES[0] + ".txt")
        with open(path, "w") as out:
            out.write(text + "\n")
        return path
    return make


def described(**fields):
    """The first build's description with fields changed."""
    def make(build, source):
        path = os.path.join(build, "Identity", IMAGES[0] + ".json")
        with open(path) as description:
            entry = json.load(description)
        entry.update(fields)
        return describe(build, None, json.dumps(entry))
    return make


def describe(build, image, text=None):
    """The first build's description with another image name, or other text altogether."""
    path = os.path.join(build, "Identity", IMAGES[0] + ".json")
    with open(path, "w") as out:
        out.write(text if text is not None else
                  '{"defines": [], "hook": "h", "image": %s, "name": "default"}' % json.dumps(image))
    return path


class DeepAndOddTrees(unittest.TestCase):
    def test_a_deep_include_tree_is_bundled_whole(self):
        with tempfile.TemporaryDirectory() as work:
            build, source = copy_build(work), copy_source(work)
            # Made and removed a folder at a time: os.makedirs and shutil.rmtree recurse too.
            deep = os.path.join("Include", *["d"] * 1500)   # the bundle's; the tree's is below Driver/
            folders = [os.path.join(source, "Driver", "Include", *["d"] * depth) for depth in range(1, 1501)]
            for folder in folders:
                os.mkdir(folder)
            try:
                with open(os.path.join(source, "Driver", deep, "Deep.h"), "w") as out:
                    out.write("/* the bottom */\n")
                allow, ending = dirty_allowance(UEFI_BUILD)
                done = make_dist(build, os.path.join(work, "dist"), *allow, source=source)
                self.assertEqual(done.returncode, 0, done.stderr)
                name = f"JorvNmiButtonDxe-{bundle_version(UEFI_BUILD)}{ending}"
                with tarfile.open(os.path.join(work, "dist", name + ".tar.gz")) as tar:
                    self.assertEqual(tar.extractfile(f"{name}/{deep}/Deep.h").read(), b"/* the bottom */\n")
            finally:
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(os.path.join(source, "Driver", deep, "Deep.h"))
                for folder in reversed(folders):
                    os.rmdir(folder)

    def test_a_full_standard_output_after_the_bundle_is_written(self):
        with tempfile.TemporaryDirectory() as work, open("/dev/full", "w") as full:
            allow, ending = dirty_allowance(UEFI_BUILD)
            output = os.path.join(work, "dist")
            done = subprocess.run([sys.executable, "-B", MAKE_DIST, "--build", UEFI_BUILD, "--source", SOURCE_DIR,
                                   "--output", output, *allow_arguments(allow)],
                                  stdout=full, stderr=subprocess.PIPE, text=True, timeout=120)
            bundle = os.path.join(output, f"JorvNmiButtonDxe-{bundle_version(UEFI_BUILD)}{ending}.tar.gz")
            self.assertEqual((done.returncode, done.stderr), (1, f"make-dist: <stdout>: cannot write: no space left on "
                                                                 f"device; {bundle} was written and stands\n"))
            self.assertEqual(extraction_faults(bundle, os.path.basename(bundle)[:-len(".tar.gz")]), [])

    def test_a_compiler_that_never_answers_its_version_query(self):
        sys.path.insert(0, TOOLS_DIR)
        try:
            spec = importlib.util.spec_from_file_location("make_dist", MAKE_DIST)
            tool = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(tool)
        finally:
            sys.path.remove(TOOLS_DIR)
        with tempfile.TemporaryDirectory() as work:
            hangs = os.path.join(work, "c++")
            with open(hangs, "w") as out:
                out.write("#!/bin/sh\nexec sleep 30\n")
            os.chmod(hangs, 0o755)
            with unittest.mock.patch.object(tool, "TOOL_TIMEOUT", 1), self.assertRaises(tool.UserFileError) as refused:
                tool.tool_version(hangs, "compiler")
        self.assertEqual(refused.exception.message, "the compiler does not tell its version within 1 s")


class HostileBuildTree(unittest.TestCase):
    """Trees odd but possible: each is refused in one line naming a path, in bounded time, with no
    bundle written and nothing read outside the trees."""

    def test_each_is_one_line_and_no_bundle(self):
        def image_named(image):
            return lambda build, source: describe(build, image)

        def fifo_for(name):
            def make(build, source):
                path = os.path.join(build, name)
                os.unlink(path)
                os.mkfifo(path)
                return path
            return make

        def nested(build, source):
            return describe(build, None, "[" * 100000 + "]" * 100000)

        def include_entry(kind):
            def make(build, source):
                path = os.path.join(source, "Driver", "Include", kind[0])
                if kind[1] == "fifo":
                    os.mkfifo(path)
                elif kind[1]:
                    os.symlink(kind[1], path)
                else:
                    open(path, "wb").close()
                return path
            return make

        cases = (
            ("an image name that climbs out", image_named("../../x"), "is not a plain file name"),
            ("an image name with a NUL", image_named("Jorv\u0000x"), "is not a plain file name"),
            ("an image name with a slash", image_named("Firmware/JorvNmiButtonDxe"), "is not a plain file name"),
            ("deeply nested JSON", nested, "recursion"),
            ("a FIFO for the map", fifo_for(IMAGES[0] + ".map"), "not a regular file"),
            ("a FIFO for the identity", fifo_for(os.path.join("Identity", IMAGES[1] + ".txt")), "not a regular file"),
            ("a FIFO for the description", fifo_for(os.path.join("Identity", IMAGES[1] + ".json")),
             "not a regular file"),
            ("a link to a device under Include", include_entry(("zero.h", "/dev/zero")), "a link out of"),
            ("a FIFO under Include", include_entry(("pipe.h", "fifo")), "not a regular file"),
            ("a link out of the source tree", include_entry(("passwd.h", "/etc/hostname")), "a link out of"),
            ("a file name that is not UTF-8", include_entry((os.fsdecode(b"bad\xff.h"), None)), "not UTF-8"),
            ("a link to a directory under Include", include_entry(("Linked", "Protocol")), "a link to a directory"),
            # What the bundle's name, its members' names and BUILDINFO are made of.
            ("a version that climbs out", identity_of("../../../up default 1a2b3c4d clang-14.0.6"), "not a build identity"),
            ("an escape in the version", identity_of("1.0\x1b[31m default 1a2b3c4d clang-14.0.6"), "not a build identity"),
            ("a newline in the identity", identity_of("1.0 default\nforged: yes 1a2b3c4d clang-14.0.6"), "not a build identity"),
            ("the identity of another build", identity_of("1.0 AssertContinue 1a2b3c4d clang-14.0.6"),
             "the identity of the build 'AssertContinue', not of default"),
            ("a newline in a define", described(defines=["A=1\nforged: yes"]),
             "holds a newline or a control character"),
            ("a NUL in the hook's path", described(hook="Library/x\u0000.cpp"),
             "holds a newline or a control character"),
            ("a build name with a slash", described(name="default/../x"), "is not a plain name"),
        )
        for name, make, reason in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                build, source = copy_build(work), copy_source(work)
                blamed = make(build, source)
                output = os.path.join(work, "dist")
                # Changes in the tree are allowed here: the refusal is the hostile entry's alone.
                allow = allow_arguments(dirty_allowance(UEFI_BUILD)[0])
                done = subprocess.run([sys.executable, "-B", MAKE_DIST, "--build", build, "--source", source,
                                       "--output", output, *allow], capture_output=True, text=True,
                                      errors="replace", timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertTrue(done.stderr.startswith("make-dist: "), done.stderr)
                self.assertIn(os.path.basename(os.fsencode(blamed).decode("utf-8", "replace")).split("\ufffd")[0],
                              done.stderr)
                self.assertIn(reason, done.stderr)
                self.assertFalse(os.path.exists(output), "nothing written")


# --- Generated build trees: a bounded run by default, JORV_MUTATION_CASES=N for a long one by hand ---
CASES = int(os.environ.get("JORV_MUTATION_CASES", "16"))
SEED = int(os.environ.get("JORV_MUTATION_SEED", "20261225"))
MEMBERS = [f"{image}{suffix}" for image in IMAGES for suffix in BUILD_FILES] + \
    [os.path.join("Identity", f"{image}{suffix}") for image in IMAGES for suffix in (".json", ".txt")] + \
    ["CMakeCache.txt"]


def odd_image_name(rng, build, source):
    name = rng.choice(["../../x", "..", ".", "", "/etc/passwd", "a/b", "Jorv\u0000x", "\u2028", "x" * 300,
                       IMAGES[1], "-", "Jorv Nmi", rng.randbytes(8).decode("latin-1")])
    describe(build, name)
    return f"image name {name!r}"


def odd_description(rng, build, source):
    path = os.path.join(build, "Identity", rng.choice(IMAGES) + ".json")
    text = read(path)
    kind = rng.choice(["truncated", "nested", "bytes", "types", "empty"])
    if kind == "truncated":
        text = text[:rng.randrange(len(text))]
    elif kind == "nested":
        depth = rng.choice([10, 1000, 100000])
        text = b'{"defines": [], "hook": "h", "name": "n", "image": ' + b"[" * depth + b"]" * depth + b"}"
    elif kind == "bytes":
        text = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64)))
    elif kind == "types":
        text = json.dumps({"defines": rng.choice([None, "x", [1], []]), "hook": rng.choice([None, 1, "h"]),
                           "image": rng.choice([IMAGES[0], 7, None]), "name": "n"}).encode()
    else:
        text = b""
    with open(path, "wb") as out:
        out.write(text)
    return f"description {kind}"


def place_odd(path, kind, inside):
    """An entry at path that is not a plain file of the tree: a FIFO, a link to a device, out of the
    tree or to nothing, a directory; or a link to the tree's own file inside, which is that file."""
    links = {"device": "/dev/zero", "outside": "/etc/hostname", "inside": inside,
             "dangling": os.path.join(os.path.dirname(inside), "nowhere")}
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "directory":
        os.mkdir(path)
    elif kind in links:
        os.symlink(links[kind], path)


def odd_member(rng, build, source):
    relative = rng.choice(MEMBERS)
    path = os.path.join(build, relative)
    os.unlink(path)
    kind = rng.choice(["fifo", "device", "outside", "dangling", "directory", "missing", "inside"])
    place_odd(path, kind, os.path.join(build, "CMakeCache.txt" if relative != "CMakeCache.txt" else MEMBERS[0]))
    return f"{relative} {kind}"


def odd_include(rng, build, source):
    include = os.path.join(source, "Driver", "Include")
    name = rng.choice([b"bad\xff.h", b"ok.h", b"new\nline.h", "\u00e9.h".encode()])
    path = os.path.join(include, os.fsdecode(name))
    kind = rng.choice(["file", "fifo", "device", "outside", "inside"])
    if kind == "file":
        with open(path, "wb") as out:
            out.write(rng.randbytes(rng.randrange(64)))
    else:
        place_odd(path, kind, os.path.join(source, "LICENSE"))
    return f"Include/{name!r} {kind}"


def odd_cache(rng, build, source):
    path = os.path.join(build, "CMakeCache.txt")
    text = read(path).decode()
    key = rng.choice(["CMAKE_CXX_COMPILER", "CMAKE_COMMAND", "Python3_EXECUTABLE"])
    value = rng.choice(["/nonexistent/tool", "tool\u0000x", "", "/bin/false", "/dev/null"])
    text = re.sub(rf"^{key}:[^=]*=.*$", lambda _: f"{key}:FILEPATH={value}", text, flags=re.M)
    with open(path, "w") as out:
        out.write(text)
    return f"cache {key}={value!r}"


def odd_identity(rng, build, source):
    """The default build's identity with another version: some a release may carry, some hostile."""
    path = os.path.join(build, "Identity", IMAGES[0] + ".txt")
    fields = read(path).decode().split()
    fields[0] = rng.choice(["../../../up", "1.0/x", "1.0\x1b[31m", "..", "1.0-rc1", "2.10", "1.0-beta.2", "1",
                            "1.0-", "-1.0", "1.0 x", "1.2.0-dev.7+g0badc0de", "1.2.0-dev+nogit", "1.2.0+/x"])
    with open(path, "w") as out:
        out.write(" ".join(fields) + "\n")
    for other in IMAGES[1:]:   # the builds of one bundle carry one version
        other_path = os.path.join(build, "Identity", other + ".txt")
        words = read(other_path).decode().split()
        with open(other_path, "w") as out:
            out.write(" ".join([fields[0]] + words[1:]) + "\n")
    return f"version {fields[0]!r}"


GENERATORS = [odd_image_name, odd_description, odd_member, odd_include, odd_cache, odd_identity]


def bundle_faults(output):
    """What is wrong with a bundle written: every member a regular file inside its top folder,
    each listed in SHA256SUMS with its digest."""
    written = os.listdir(output)
    if len(written) != 1:
        return [f"wrote {written}"]
    faults = []
    with tarfile.open(os.path.join(output, written[0])) as tar:
        top = written[0][:-len(".tar.gz")]
        files = {}
        for info in tar.getmembers():
            parts = info.name.split("/")
            if parts[0] != top or ".." in parts or "" in parts or not info.isfile():
                faults.append(f"member {info.name!r} outside {top}/ or not a file")
            else:
                files[info.name[len(top) + 1:]] = tar.extractfile(info).read()
    for line in files.get("SHA256SUMS", b"").decode().splitlines():
        digest, path = line.split("  ", 1)
        if hashlib.sha256(files.get(path, b"")).hexdigest() != digest:
            faults.append(f"SHA256SUMS does not match {path}")
    return faults + extraction_faults(os.path.join(output, written[0]), written[0][:-len(".tar.gz")])


def data_filtered(info, target):
    """The member as tarfile's "data" extraction filter passes it, or its refusal (a TarError). A
    Python without the filter (before 3.11.4) gets its check of the place: a regular file or folder
    whose path, made real, stays inside the target."""
    if hasattr(tarfile, "data_filter"):
        return tarfile.data_filter(info, target)
    place = os.path.realpath(os.path.join(target, info.name))
    if os.path.isabs(info.name) or os.path.commonpath([os.path.realpath(target), place]) != os.path.realpath(target):
        raise tarfile.TarError(f"{info.name!r} would be extracted to {place!r}, outside the target")
    if not (info.isfile() or info.isdir()):
        raise tarfile.TarError(f"{info.name!r} is a link or a special file")
    return info


def extraction_faults(tarball, top):
    """What is wrong when the bundle is unpacked by Python's tarfile (its "data" filter refuses a
    member outside the target) and by GNU tar: anything but the top folder in the target."""
    faults = []
    with tempfile.TemporaryDirectory() as target:
        python, gnu = os.path.join(target, "python"), os.path.join(target, "gnu")
        os.mkdir(gnu)
        try:
            with tarfile.open(tarball) as tar:
                tar.extractall(python, members=[data_filtered(info, python) for info in tar.getmembers()])
        except tarfile.TarError as error:
            faults.append(f"tarfile's data filter refuses it: {error}")
        done = subprocess.run(["tar", "-xzf", tarball, "-C", gnu], capture_output=True, text=True)
        if done.returncode != 0:
            faults.append(f"GNU tar: {done.stderr.strip()[:200]}")
        for unpacked in (python, gnu):
            if os.path.isdir(unpacked) and os.listdir(unpacked) != [top]:
                faults.append(f"unpacked into {os.listdir(unpacked)}, not {top}/ alone")
        if sorted(os.listdir(target)) != ["gnu", "python"]:
            faults.append(f"wrote beside the target: {os.listdir(target)}")
    return faults


class GeneratedBuildTrees(unittest.TestCase):
    def test_every_tree_is_a_sound_refusal_or_a_sound_bundle(self):
        import collections
        import random
        rng = random.Random(SEED)
        counts, faults = collections.Counter(), []
        for index in range(CASES):
            generator = GENERATORS[index % len(GENERATORS)]
            case = random.Random(rng.randrange(1 << 32))
            with tempfile.TemporaryDirectory() as work:
                build, source = copy_build(work), copy_source(work)
                label = generator(case, build, source)
                output = os.path.join(work, "dist")
                try:
                    done = subprocess.run([sys.executable, "-B", MAKE_DIST, "--build", build, "--source", source,
                                           "--output", output], capture_output=True, text=True, errors="replace",
                                          timeout=60, stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    counts[generator.__name__, "fault"] += 1
                    faults.append(f"case {index} ({label}): no answer in 60 s")
                    continue
                found = []
                if done.returncode == 0:
                    outcome, found = "accepted", bundle_faults(output)
                elif done.returncode == 1:
                    outcome = "refused"
                    lines = done.stderr.splitlines()
                    if len(lines) != 1 or not lines[0].startswith("make-dist: ") or "Traceback" in done.stderr:
                        found.append(f"not one line: {done.stderr[:300]!r}")
                    if os.path.exists(output) and os.listdir(output):
                        found.append("a refusal wrote a bundle")
                else:
                    outcome, found = "fault", [f"exit status {done.returncode}: {done.stderr[:300]!r}"]
                counts[generator.__name__, outcome] += 1
                faults += [f"case {index} ({label}): {fault}" for fault in found]
        by_outcome = collections.Counter()
        for (_, outcome), count in counts.items():
            by_outcome[outcome] += count
        print(f"\nmake-dist generated cases: {CASES} (seed {SEED}): " +
              ", ".join(f"{outcome} {count}" for outcome, count in sorted(by_outcome.items())), file=sys.stderr)
        for (kind, outcome), count in sorted(counts.items()):
            print(f"  {kind}: {outcome} {count}", file=sys.stderr)
        self.assertEqual(faults, [], "\n".join(faults[:20]))


if __name__ == "__main__":
    unittest.main()
