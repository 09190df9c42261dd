# SPDX-License-Identifier: MIT
"""What each build's firmware file says it is. UEFIExtract, a firmware-image parser written
elsewhere, reads the version section back from OVMF with the file inside; board builds configured
here name themselves; and the commit part follows the source tree: its commit, "-dirty" for changed
tracked files, "nogit" outside a checkout of its own."""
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
BUILDS = [("JorvNmiButtonDxe", ""), ("JorvNmiButtonDxe-AssertContinue", "AssertContinue")]


def version():
    with open(os.path.join(SOURCE_DIR, "Config", "Version.txt")) as source:
        return source.read().strip()


def file_guid():
    with open(os.path.join(SOURCE_DIR, "Config", "FileGuid.txt")) as source:
        return source.read().strip()


def git(*args, cwd):
    return subprocess.run(["git", "-C", cwd, *args], capture_output=True, text=True, check=True).stdout.strip()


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
        return f"{version()} {name} {commit_of(SOURCE_DIR)}" + (" +overrides" if overrides else "")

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
        ("uefi", [], ("default", "AssertContinue"), False),
        ("myboard", ["-DJORV_DEFINES=JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042", "-DJORV_BUILD_NAME="],
         ("myboard", "myboard-AssertContinue"), True),
        ("hooked", ["-DJORV_PLATFORM_HOOK=" + os.path.join(SOURCE_DIR, "Library", "SuperIoPlatformHookLib",
                                                           "SuperIoPlatformHookLib.cpp"), "-DJORV_BUILD_NAME=Acme-2"],
         ("Acme-2", "Acme-2-AssertContinue"), True),
        ("named", ["-DJORV_BUILD_NAME=lab"], ("lab", "lab-AssertContinue"), False),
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
                    self.assertEqual(text, f"{version()} {name} {commit_of(SOURCE_DIR)}"
                                     + (" +overrides" if overrides else "") + "\n")

    def test_a_name_that_would_split_the_text_fails_the_configure(self):
        for name in ("my board", "board\u00e9"):
            with self.subTest(name=name), tempfile.TemporaryDirectory() as work:
                done = self.configure(os.path.join(work, "b"), ["-DJORV_BUILD_NAME=" + name])
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(f'The build\'s name "{name}" may hold only', done.stderr)


class CommitOfTheSources(unittest.TestCase):
    """The build step that writes the identity text, run on a small repository of its own."""

    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.tree = os.path.join(self.work, "tree")
        os.mkdir(self.tree)
        self.output = os.path.join(self.work, "Identity.txt")

    def commit(self, text):
        with open(os.path.join(self.tree, "Source.cpp"), "w") as out:
            out.write(text)
        git("add", "Source.cpp", cwd=self.tree)
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", text, cwd=self.tree)
        return git("rev-parse", "HEAD", cwd=self.tree)

    def identity(self, root=None):
        subprocess.run(["cmake", "-DROOT=" + (root or self.tree), "-DPREFIX=1.0 default", "-DSUFFIX= +overrides",
                        "-DOUTPUT=" + self.output, "-P", IDENTITY_SCRIPT], check=True, capture_output=True)
        with open(self.output) as source:
            return source.read()

    def test_commit_dirty_and_a_new_commit(self):
        git("init", "-q", cwd=self.tree)
        first = self.commit("one")
        self.assertEqual(self.identity(), f"1.0 default {first[:8]} +overrides\n")
        with open(os.path.join(self.tree, "Untracked.txt"), "w") as out:
            out.write("scratch")
        self.assertEqual(self.identity(), f"1.0 default {first[:8]} +overrides\n", "untracked files do not count")
        with open(os.path.join(self.tree, "Source.cpp"), "w") as out:
            out.write("changed")
        self.assertEqual(self.identity(), f"1.0 default {first[:8]}-dirty +overrides\n")
        second = self.commit("two")
        self.assertNotEqual(first[:8], second[:8])
        self.assertEqual(self.identity(), f"1.0 default {second[:8]} +overrides\n")

    def test_the_text_is_not_rewritten_when_it_stays_the_same(self):
        git("init", "-q", cwd=self.tree)
        self.commit("one")
        self.identity()
        os.utime(self.output, ns=(10**18, 10**18))
        self.identity()
        self.assertEqual(os.stat(self.output).st_mtime_ns, 10**18, "an unchanged text keeps the firmware file")

    def test_nogit_outside_a_checkout_of_its_own(self):
        self.assertEqual(self.identity(), "1.0 default nogit +overrides\n", "no repository")
        git("init", "-q", cwd=self.work)
        with open(os.path.join(self.work, "Other.txt"), "w") as out:
            out.write("x")
        git("add", "Other.txt", cwd=self.work)
        git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "other", cwd=self.work)
        self.assertEqual(self.identity(), "1.0 default nogit +overrides\n", "sources unpacked inside another repository")


if __name__ == "__main__":
    unittest.main()
