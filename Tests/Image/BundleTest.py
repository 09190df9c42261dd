# SPDX-License-Identifier: MIT
"""The release bundle on its own: unpacked into an empty directory away from the tree, the
commands of its INTEGRATION.md (every ```sh block, in order, as written, and all of them again in
the same directory) check the checksums, put
the driver into Debian's OVMF, read its identity from the firmware file and from the image (with
UEFIExtract too), boot it and see the dispatcher start it, and symbolize an address. And the same
bundle, byte for byte, from two clones of the commit at different paths."""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

from BundleSupport import SOURCE_DIR, UEFI_BUILD, built_commit, bundle_version, dirty_allowance, make_dist, sha256_of, version

STOCK_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
ANSI = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")
TIMED_BOOT = re.compile(r"^(timeout )\d+ (?=qemu-system-x86_64 )")


def text_of(path):
    with open(path, encoding="utf-8") as source:
        return source.read().strip()


VERSION = version()
FILE_GUID = text_of(os.path.join(SOURCE_DIR, "Driver", "Config", "FileGuid.txt"))


def bundle_name(build):
    """The bundle's name: of the version the build says it is, with "-dirty" for a build from a
    tree with changes."""
    return f"JorvNmiButtonDxe-{bundle_version(build)}" + dirty_allowance(build)[1]


def bundle_of(source, build, output):
    """The bundle make-dist.py of source writes of build; a tree with changes (a developer's) is
    packed only when asked for."""
    done = make_dist(build, output, *dirty_allowance(build)[0], source=source)
    assert done.returncode == 0, done.stderr
    return os.path.join(output, bundle_name(build) + ".tar.gz")


def commands(markdown):
    """The commands of every ```sh block, in order; a line ending in a backslash goes on."""
    found = []
    for block in re.findall(r"^```sh\n(.*?)^```$", markdown, re.MULTILINE | re.DOTALL):
        pending = ""
        for line in block.splitlines():
            pending += line
            if pending.endswith("\\"):
                pending = pending[:-1] + " "
                continue
            if pending.strip():
                found.append(pending.strip())
            pending = ""
    return found


def run_as_written(lines, directory, logs):
    """Runs the commands one after the other in one shell (a cd holds for the rest), each one's
    output and status kept: [(command, status, stdout, stderr)]."""
    script = ["set +e"]
    for index, line in enumerate(lines):
        script.append(f"{{ {line}\n}} >{logs}/{index}.out 2>{logs}/{index}.err </dev/null; echo $? >{logs}/{index}.status")
    # Nothing of the tree or of the caller's environment: Debian's programs and the bundle.
    environment = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": directory, "LANG": "C.UTF-8"}
    subprocess.run(["bash", "-c", "\n".join(script)], cwd=directory, env=environment, check=True, timeout=900)
    results = []
    for index, line in enumerate(lines):
        with open(f"{logs}/{index}.out", encoding="utf-8", errors="replace") as out, \
                open(f"{logs}/{index}.err", encoding="utf-8", errors="replace") as err:
            results.append((line, int(text_of(f"{logs}/{index}.status")), out.read(), err.read()))
    return results


def identity_lines(text):
    return dict(line.split(": ", 1) for line in text.splitlines())


class IntegrationAsWritten(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="jorv-bundle-")
        assert not os.path.realpath(cls.scratch).startswith(os.path.realpath(SOURCE_DIR) + os.sep)
        cls.logs = tempfile.mkdtemp(prefix="jorv-bundle-logs-")
        shutil.copy(bundle_of(SOURCE_DIR, UEFI_BUILD, cls.logs), cls.scratch)
        name = bundle_name(UEFI_BUILD)
        with tarfile.open(os.path.join(cls.scratch, name + ".tar.gz")) as tar:
            cls.integration = tar.extractfile(f"{name}/INTEGRATION.md").read().decode()
            build_info = tar.extractfile(f"{name}/BUILDINFO").read().decode()
        cls.identity = re.search(r"^build: default\n  identity: (.*)$", build_info, re.MULTILINE)[1]
        cls.stock_before = sha256_of(STOCK_CODE)
        cls.lines = commands(cls.integration)
        # The commands as written (the bundle's name is whatever its version makes it), with the
        # boot's time limit the firmware tests' own, so a boot that cannot finish fails in a minute;
        # twice in the same directory, as a user tries again, and the second run is the one looked at.
        limit = os.environ.get("JORV_QEMU_TIMEOUT", "60")
        lines = [TIMED_BOOT.sub(rf"\g<1>{limit} ", line) for line in cls.lines]
        cls.first_results = run_as_written(lines, cls.scratch, tempfile.mkdtemp(dir=cls.logs))
        cls.results = run_as_written(lines, cls.scratch, cls.logs)
        cls.top = os.path.join(cls.scratch, name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)
        shutil.rmtree(cls.logs, ignore_errors=True)

    def result(self, pattern):
        """The one command that matches pattern, and what it did; it must have succeeded."""
        found = [result for result in self.results if re.search(pattern, result[0])]
        self.assertEqual(len(found), 1, f"INTEGRATION.md has one command matching {pattern!r}: {self.lines}")
        command, status, out, err = found[0]
        self.assertEqual(status, 0, f"{command}\n{out}{err}")
        return out, err

    def test_every_command_succeeds_from_the_unpacked_bundle_and_again_in_the_same_directory(self):
        for run, results in (("first", self.first_results), ("second", self.results)):
            for command, status, out, err in results:
                self.assertEqual(status, 0, f"{run} run: {command}\n{out}{err}")
        self.assertEqual(self.lines[:2], ["tar -xzf JorvNmiButtonDxe-*.tar.gz", "cd JorvNmiButtonDxe-*/"])

    def test_the_checksums_are_checked_for_every_file(self):
        out, _ = self.result(r"^sha256sum -c SHA256SUMS$")
        with open(os.path.join(self.top, "SHA256SUMS")) as sums:
            listed = [line.split("  ", 1)[1] for line in sums.read().splitlines()]
        self.assertEqual(out.splitlines(), [f"{path}: OK" for path in listed])
        self.assertIn("Tools/add-driver.py", listed)

    def test_the_identity_from_the_firmware_file_and_from_the_image(self):
        expected = {"guid": FILE_GUID, "type": "DRIVER", "name": "JorvNmiButtonDxe", "version": self.identity,
                    "build": "default", "commit": self.identity.split(" ")[2],
                    "compiler": self.identity.split(" ")[3], "image version": VERSION}
        from_file, _ = self.result(r"image-version\.py Firmware/JorvNmiButtonDxe\.ffs$")
        from_image, _ = self.result(rf"image-version\.py OVMF_CODE_4M-Jorv\.fd {FILE_GUID}$")
        self.assertEqual(identity_lines(from_file), expected)
        self.assertEqual(identity_lines(from_image), expected)
        out, _ = self.result(r"^grep 'Version string' ")
        self.assertEqual(out, f"Version string: {self.identity}\n")
        out, err = self.result(r"^UEFIExtract OVMF_CODE_4M-Jorv\.fd report$")
        self.assertEqual(out + err, "", "UEFIExtract finds nothing wrong in the image")

    def test_the_driver_goes_into_debians_image_which_stays_as_it_was(self):
        self.result(rf"add-driver\.py {re.escape(STOCK_CODE)} Firmware/JorvNmiButtonDxe\.ffs OVMF_CODE_4M-Jorv\.fd$")
        self.assertEqual(os.path.getsize(os.path.join(self.top, "OVMF_CODE_4M-Jorv.fd")), os.path.getsize(STOCK_CODE))
        self.assertEqual(sha256_of(STOCK_CODE), self.stock_before, "the input stays as it was")

    def test_the_dispatcher_starts_it_at_boot(self):
        self.result(r"^timeout \d+ qemu-system-x86_64 .*file=OVMF_CODE_4M-Jorv\.fd")
        self.result(r"^grep -a 'LoadedImage.*\(JorvNmiButtonDxe\)' com1\.txt$")
        with open(os.path.join(self.top, "com1.txt"), encoding="latin-1") as capture:
            shown = ANSI.sub("", capture.read()).replace("\r", "")
        tail = FILE_GUID.split("-", 1)[1]
        # The debug-mask protocol on the driver's image, loaded from the file in the volume.
        self.assertRegex(shown, rf"\n[0-9A-F]+: 4C8A2451-C207-405B-9694-99EA13251341 ImageDevicePath\(\.\.{tail}\)\) "
                                r"LoadedImage\(JorvNmiButtonDxe\)")
        # The NMI-button protocol on a handle of its own.
        self.assertRegex(shown, r"Handle dump by protocol '7CF2676E-401B-41C7-847D-9466AFB8CC35'\n"
                                r"[0-9A-F]+: 7CF2676E-401B-41C7-847D-9466AFB8CC35 *\n")

    def test_an_address_maps_to_a_line_of_the_sources(self):
        out, _ = self.result(r"jorv-symbolize --build Firmware 0x[0-9A-F]+ 0x[0-9A-F]+$")
        self.assertRegex(out, r"\n  symbol \S+\+0x[0-9A-F]+\n")
        frame = re.search(r"\n  #0 (\S+) at (\S+):(\d+)", out)
        self.assertIsNotNone(frame, out)
        # The symbol file names the sources from the tree's top, whichever clone built it.
        self.assertTrue(os.path.isfile(os.path.join(SOURCE_DIR, frame[2])), frame[2])
        self.assertGreater(int(frame[3]), 0)


class FromAnyPath(unittest.TestCase):
    def test_two_clones_at_different_paths_give_the_same_bundle(self):
        head = subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse", "HEAD"], capture_output=True, text=True,
                              check=True).stdout.strip()
        changed = subprocess.run(["git", "-C", SOURCE_DIR, "status", "--porcelain", "--untracked-files=no"],
                                 capture_output=True, text=True, check=True).stdout.strip()
        work = tempfile.mkdtemp(prefix="jorv-clones-")
        try:
            tarballs = []
            clones = [os.path.join(work, "a"), os.path.join(work, "a much longer", "path to", "the second")]
            if not changed and built_commit(UEFI_BUILD) == head[:8]:
                # This tree is a checkout of the commit, and its shipped build was made from it: it is
                # the first of the two, at its own path, and one clone is enough.
                tarballs.append(read_bytes(bundle_of(SOURCE_DIR, UEFI_BUILD, os.path.join(work, "dist"))))
                clones = clones[1:]
            for clone in clones:
                subprocess.run(["git", "clone", "-q", SOURCE_DIR, clone], check=True)
                subprocess.run(["git", "-C", clone, "checkout", "-q", "--detach", head], check=True)
                build = os.path.join(clone, "build", "uefi")
                for step in (["cmake", "--preset", "uefi"],
                             ["cmake", "--build", build, "-j", os.environ.get("JOBS", "2"), "--target",
                              "JorvNmiButtonDxeFfs", "JorvNmiButtonDxe-AssertContinueFfs",
                              "JorvNmiButtonDxe-ReleaseFfs"]):
                    done = subprocess.run(step, cwd=clone, capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                tarballs.append(read_bytes(bundle_of(clone, build, os.path.join(clone, "build", "dist"))))
            print(f"bundle from {'this tree and a clone' if len(clones) == 1 else 'both clones'}: "
                  f"{len(tarballs[0])} bytes, sha256 {hashlib.sha256(tarballs[0]).hexdigest()} "
                  f"and {hashlib.sha256(tarballs[1]).hexdigest()}", file=sys.stderr)
            self.assertEqual(tarballs[0], tarballs[1])
        finally:
            shutil.rmtree(work, ignore_errors=True)


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


if __name__ == "__main__":
    unittest.main()
