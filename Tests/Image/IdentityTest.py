# SPDX-License-Identifier: MIT
"""What each build's firmware file says it is. UEFIExtract, a firmware-image parser written
elsewhere, reads the version section back from OVMF with the file inside; board builds configured
here name themselves; the commit part follows the source tree: its commit, "-dirty" for changed
tracked files, "nogit" outside a checkout of its own; and the version is the release's only at the
commit that made it, a development build of the next version that sorts after it anywhere else."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ["JORV_SOURCE_DIR"]
UEFI_BUILD = os.environ["JORV_UEFI_BUILD"]
os.environ["GIT_OPTIONAL_LOCKS"] = "0"   # reading the tree must not race a build for the index lock
OVMF_CODE = os.environ.get("OVMF_CODE", "/usr/share/OVMF/OVMF_CODE_4M.fd")
IDENTITY_SCRIPT = os.path.join(SOURCE_DIR, "cmake", "BuildIdentity.cmake")
BUILDS = [("JorvNmiButtonDxe", ""), ("JorvNmiButtonDxe-AssertContinue", "AssertContinue"),
          ("JorvNmiButtonDxe-Release", "Release")]
SEMVER = re.compile(r"(\d+)\.(\d+)(?:\.(\d+))?(?:-([0-9A-Za-z.-]+))?(?:\+([0-9A-Za-z.-]+))?")


def version():
    with open(os.path.join(SOURCE_DIR, "Driver", "Config", "Version.txt")) as source:
        return source.read().strip()


def file_guid():
    with open(os.path.join(SOURCE_DIR, "Driver", "Config", "FileGuid.txt")) as source:
        return source.read().strip()


def git(*args, cwd):
    return subprocess.run(["git", "-C", cwd, *args], capture_output=True, text=True, check=True).stdout.strip()


def precedence(version):
    """A key that orders versions as semantic versioning does (MAJOR.MINOR counts as MAJOR.MINOR.0):
    a pre-release before its release, build metadata ignored."""
    match = SEMVER.fullmatch(version)
    assert match, version
    major, minor, patch, pre = int(match[1]), int(match[2]), int(match[3] or 0), match[4]
    fields = [(0, int(field), "") if field.isdigit() else (1, 0, field) for field in (pre or "").split(".") if pre]
    return (major, minor, patch, 0 if pre else 1, fields)


def release_commit(tree, release):
    """The commit that made the release: the one Driver/Config/Releases.txt records, else the last to
    change Driver/Config/Version.txt."""
    with open(os.path.join(tree, "Driver", "Config", "Releases.txt")) as source:
        for line in source:
            words = line.split()
            if words and words[0] == release:
                return words[1]
    return git("log", "-1", "--format=%H", "--", "Driver/Config/Version.txt", cwd=tree)


def version_of(tree):
    """The version a build of the tree says it is: the release's at its commit in a clean tree, a
    development build of the next minor version elsewhere."""
    release = version()
    made = release_commit(tree, release)
    head = git("rev-parse", "HEAD", cwd=tree)
    if head == made and not git("status", "--porcelain", "--untracked-files=no", cwd=tree):
        return release
    major, minor = release.split(".")
    since = git("rev-list", "--count", f"{made}..HEAD", cwd=tree)
    return f"{major}.{int(minor) + 1}.0-dev.{since}+g{head[:8]}"


def compiler_of(build):
    """The compiler word of a build's identity: its name and the version it reports."""
    gcc = cache_value(build, "CMAKE_TOOLCHAIN_FILE").endswith("UefiGccToolchain.cmake")
    name, compiler = ("gcc", "x86_64-w64-mingw32-g++") if gcc else ("clang", "clang++")
    return f"{name}-" + subprocess.run([compiler, "-dumpversion"], capture_output=True, text=True,
                                       check=True).stdout.strip()


def commit_of(tree):
    """The tree's commit as a reader sees it: the first 8 hex digits of HEAD, "-dirty" when
    `git status` lists a changed tracked file."""
    head = git("rev-parse", "HEAD", cwd=tree)[:8]
    changed = git("status", "--porcelain", "--untracked-files=no", cwd=tree)
    return head + ("-dirty" if changed else "")


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


class IdentityInFirmwareImage(unittest.TestCase):
    """The shipped builds, as UEFIExtract reads them from OVMF's code image."""

    def expected(self, variant):
        overrides = cache_value(UEFI_BUILD, "JORV_DEFINES") or cache_value(UEFI_BUILD, "JORV_PLATFORM_HOOK")
        name = cache_value(UEFI_BUILD, "JORV_BUILD_NAME") or "default"
        if overrides and name == "default":
            name = os.path.basename(UEFI_BUILD)
        if variant:
            name = variant if name == "default" else f"{name}-{variant}"
        return f"{version_of(SOURCE_DIR)} {name} {commit_of(SOURCE_DIR)} {compiler_of(UEFI_BUILD)}" + \
            (" +overrides" if overrides else "")

    def test_uefiextract_reads_each_builds_identity(self):
        texts = []
        for image, variant in BUILDS:
            with self.subTest(image=image), tempfile.TemporaryDirectory() as work:
                firmware = os.path.join(work, "image.fd")
                added = subprocess.run([sys.executable, "-B", os.path.join(SOURCE_DIR, "Tools", "Firmware", "add-driver.py"),
                                        OVMF_CODE, os.path.join(UEFI_BUILD, image + ".ffs"), firmware],
                                       capture_output=True, text=True)
                self.assertEqual(added.returncode, 0, added.stderr)
                subprocess.run(["UEFIExtract", "image.fd", file_guid(), "-o", "version", "-m", "info", "-t", "14"],
                               cwd=work, capture_output=True)
                infos = [os.path.join(root, name) for root, _, names in os.walk(os.path.join(work, "version"))
                         for name in names if name == "info.txt"]
                self.assertEqual(len(infos), 1, f"one version section of file {file_guid()}: {infos}")
                with open(infos[0], errors="replace") as source:
                    info = source.read()
                self.assertIn("Build number: 0\n", info)
                said = re.search(r"^Version string: (.*)$", info, re.M)
                self.assertIsNotNone(said, info)
                self.assertEqual(said.group(1), self.expected(variant))
                texts.append(said.group(1))
        self.assertEqual(len(set(texts)), len(BUILDS), "the builds can be told apart")


class BoardBuildNames(unittest.TestCase):
    """Build trees configured from these sources: the name each build gives itself."""

    # (build directory, extra cache settings, the two builds' names, overrides noted)
    CASES = [
        ("uefi", [], ("default", "AssertContinue", "Release"), False),
        ("myboard", ["-DJORV_DEFINES=JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042", "-DJORV_BUILD_NAME="],
         ("myboard", "myboard-AssertContinue", "myboard-Release"), True),
        ("hooked", ["-DJORV_PLATFORM_HOOK=" + os.path.join(SOURCE_DIR, "Driver", "Library", "SuperIoPlatformHookLib",
                                                           "SuperIoPlatformHookLib.cpp"), "-DJORV_BUILD_NAME=Acme-2"],
         ("Acme-2", "Acme-2-AssertContinue", "Acme-2-Release"), True),
        ("named", ["-DJORV_BUILD_NAME=lab"], ("lab", "lab-AssertContinue", "lab-Release"), False),
    ]

    def configure(self, build, settings):
        return subprocess.run(["cmake", "--preset", "uefi", "-B", build, *settings], cwd=SOURCE_DIR,
                              capture_output=True, text=True)

    def test_each_build_names_itself(self):
        for directory, settings, names, overrides in self.CASES:
            with self.subTest(directory=directory, settings=settings), tempfile.TemporaryDirectory() as work:
                build = os.path.join(work, directory)
                done = self.configure(build, settings)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                targets = [image + "Identity" for image, _ in BUILDS]
                done = subprocess.run(["cmake", "--build", build, "--target", *targets], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                for (image, _), name in zip(BUILDS, names):
                    with open(os.path.join(build, "Identity", image + ".txt")) as source:
                        text = source.read()
                    self.assertEqual(text, f"{version_of(SOURCE_DIR)} {name} {commit_of(SOURCE_DIR)} "
                                     f"{compiler_of(build)}" + (" +overrides" if overrides else "") + "\n")

    def test_a_name_that_would_split_the_text_fails_the_configure(self):
        for name in ("my board", "board\u00e9"):
            with self.subTest(name=name), tempfile.TemporaryDirectory() as work:
                done = self.configure(os.path.join(work, "b"), ["-DJORV_BUILD_NAME=" + name])
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(f'The build\'s name "{name}" may hold only', done.stderr)


class AssertContinueFollowsTheMask(unittest.TestCase):
    """A board build's mask decides the AssertContinue image's, or that there is none."""

    # (the build's mask, the AssertContinue image's or None)
    CASES = [("0x1F", "0x0F"), ("0x3F", "0x0F"), ("7", "0x07"), ("0x23u", "0x03"), ("0x12", None), ("0", None)]

    def test_each_mask(self):
        for mask, expected in self.CASES:
            with self.subTest(mask=mask), tempfile.TemporaryDirectory() as work:
                build = os.path.join(work, "board")
                done = subprocess.run(["cmake", "--preset", "uefi", "-B", build,
                                       "-DJORV_DEFINES=JORV_DEBUG_PROPERTY_MASK=" + mask], cwd=SOURCE_DIR,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                descriptions = sorted(os.listdir(os.path.join(build, "Identity")))
                with open(os.path.join(build, "Identity", "JorvNmiButtonDxe-Release.json")) as source:
                    release = json.load(source)
                self.assertEqual(release["defines"], ["JORV_DEBUG_PROPERTY_MASK=0x00"], "the release image's mask wins")
                if expected is None:
                    self.assertEqual(descriptions, ["JorvNmiButtonDxe-Release.json", "JorvNmiButtonDxe.json"])
                    self.assertIn("No JorvNmiButtonDxe-AssertContinue image: the build's debug property mask "
                                  f"{int(mask.rstrip('u'), 0)} has no assertions (bit 0x01)", done.stdout)
                    continue
                with open(os.path.join(build, "Identity", "JorvNmiButtonDxe-AssertContinue.json")) as source:
                    described = json.load(source)
                self.assertEqual(described["defines"], ["JORV_DEBUG_PROPERTY_MASK=" + expected])


class CommitOfTheSources(unittest.TestCase):
    """The build step that writes the identity text, run on a small repository of its own."""

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.tree = os.path.join(self.work, "tree")
        os.makedirs(os.path.join(self.tree, "Driver", "Config"))
        self.output = os.path.join(self.work, "Identity.txt")

    def write(self, path, text):
        with open(os.path.join(self.tree, path), "w") as out:
            out.write(text)

    def commit(self, path, text, tree=None):
        self.write(path, text)
        git("add", path, cwd=tree or self.tree)
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", text, cwd=tree or self.tree)
        return git("rev-parse", "HEAD", cwd=tree or self.tree)

    def identity(self, root=None):
        subprocess.run(["cmake", "-DROOT=" + (root or self.tree), "-DNAME=default", "-DCOMPILER=clang-14.0.6",
                        "-DSUFFIX= +overrides", "-DOUTPUT=" + self.output, "-P", IDENTITY_SCRIPT],
                       check=True, capture_output=True)
        with open(self.output) as source:
            return source.read()

    def test_the_release_at_its_commit_and_a_development_build_elsewhere(self):
        git("init", "-q", cwd=self.tree)
        self.commit("Source.cpp", "one")
        self.write("Driver/Config/Releases.txt", "# the releases\n")
        git("add", "Driver/Config/Releases.txt", cwd=self.tree)
        first = self.commit("Driver/Config/Version.txt", "1.0\n")
        self.assertEqual(self.identity(), f"1.0 default {first[:8]} clang-14.0.6 +overrides\n",
                         "the commit that set the version is its release")
        with open(os.path.join(self.tree, "Untracked.txt"), "w") as out:
            out.write("scratch")
        self.assertEqual(self.identity(), f"1.0 default {first[:8]} clang-14.0.6 +overrides\n",
                         "untracked files do not count")
        self.write("Source.cpp", "changed")
        self.assertEqual(self.identity(), f"1.1.0-dev.0+g{first[:8]} default {first[:8]}-dirty clang-14.0.6 +overrides\n",
                         "a tree with changes is not the release")
        second = self.commit("Source.cpp", "two")
        third = self.commit("Source.cpp", "three")
        self.assertNotEqual(first[:8], third[:8])
        later = self.identity()
        self.assertEqual(later, f"1.1.0-dev.2+g{third[:8]} default {third[:8]} clang-14.0.6 +overrides\n")
        # Cutting the next release is the commit that sets it; the one after is the next's development.
        cut = self.commit("Driver/Config/Version.txt", "1.1\n")
        self.assertEqual(self.identity(), f"1.1 default {cut[:8]} clang-14.0.6 +overrides\n")
        after = self.commit("Source.cpp", "four")
        self.assertEqual(self.identity(), f"1.2.0-dev.1+g{after[:8]} default {after[:8]} clang-14.0.6 +overrides\n")
        # Each sorts after the release it follows and before the next.
        order = ["1.0", later.split()[0], "1.1", self.identity().split()[0]]
        self.assertEqual(sorted(order, key=precedence), order)
        # A recorded release commit is the release, whichever commit last set the version.
        git("checkout", "-q", second, cwd=self.tree)
        self.write("Driver/Config/Releases.txt", f"# the releases\n1.0 {second}\n")
        self.assertEqual(self.identity(), f"1.1.0-dev.0+g{second[:8]} default {second[:8]}-dirty clang-14.0.6 "
                                          "+overrides\n", "the record itself is a change")
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-am", "record", cwd=self.tree)
        recorded = git("rev-parse", "HEAD", cwd=self.tree)
        self.write("Driver/Config/Releases.txt", f"# the releases\n1.0 {recorded}\n")
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--amend", "-am", "record", cwd=self.tree)
        amended = git("rev-parse", "HEAD", cwd=self.tree)
        self.assertEqual(self.identity(), f"1.1.0-dev.1+g{amended[:8]} default {amended[:8]} clang-14.0.6 +overrides\n",
                         "a recorded commit other than HEAD: a development build, counted from the record")
        self.write("Driver/Config/Releases.txt", f"# the releases\n1.0 {first}\n")
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-am", "record 1.0", cwd=self.tree)
        git("checkout", "-q", first, cwd=self.tree)
        self.assertEqual(self.identity(), f"1.0 default {first[:8]} clang-14.0.6 +overrides\n")

    def test_a_shallow_clone_of_a_later_commit_is_a_development_build(self):
        git("init", "-q", cwd=self.tree)
        self.write("Driver/Config/Releases.txt", "# the releases\n")
        git("add", "Driver/Config/Releases.txt", cwd=self.tree)
        self.commit("Driver/Config/Version.txt", "1.0\n")
        later = self.commit("Source.cpp", "two")
        clone = os.path.join(self.work, "clone")
        subprocess.run(["git", "clone", "-q", "--depth", "1", "file://" + self.tree, clone], check=True)
        self.assertEqual(self.identity(clone), f"1.1.0-dev+g{later[:8]} default {later[:8]} clang-14.0.6 +overrides\n")

    def test_the_text_is_not_rewritten_when_it_stays_the_same(self):
        git("init", "-q", cwd=self.tree)
        self.commit("Driver/Config/Version.txt", "1.0\n")
        self.identity()
        os.utime(self.output, ns=(10**18, 10**18))
        self.identity()
        self.assertEqual(os.stat(self.output).st_mtime_ns, 10**18, "an unchanged text keeps the firmware file")

    def test_nogit_outside_a_checkout_of_its_own(self):
        self.write("Driver/Config/Version.txt", "1.0\n")
        self.assertEqual(self.identity(), "1.1.0-dev+nogit default nogit clang-14.0.6 +overrides\n", "no repository")
        git("init", "-q", cwd=self.work)
        with open(os.path.join(self.work, "Other.txt"), "w") as out:
            out.write("x")
        git("add", "Other.txt", cwd=self.work)
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "other", cwd=self.work)
        self.assertEqual(self.identity(), "1.1.0-dev+nogit default nogit clang-14.0.6 +overrides\n",
                         "sources unpacked inside another repository")


if __name__ == "__main__":
    unittest.main()
