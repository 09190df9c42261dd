# SPDX-License-Identifier: MIT
"""Every relative link in the tree's Markdown reaches a file of the tree, and every #anchor a
heading of its page: documents move, and a link left behind points nowhere without a word.

Run alone from the tree's root, `python3 -B Tests/Docs/LinkTest.py .` lists the broken links,
one a line; as a test, `python3 -B -m unittest -v LinkTest` in Tests/Docs with JORV_SOURCE_DIR."""
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import unittest

LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"(`+).*?\1")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def tracked_files(root):
    """The tree's files, as git tracks them; outside a checkout, every file but build/ and dot-folders."""
    try:
        listing = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True).stdout
        return {name.decode() for name in listing.split(b"\0") if name}
    except (OSError, subprocess.CalledProcessError):
        files = set()
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = [name for name in subfolders if not name.startswith(".")
                             and not (folder == root and name == "build")]
            files.update(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/") for name in names)
        return files


def outside_fences(text):
    """(line number, line) of the text outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        opener = re.match(r"^ {0,3}(`{3,}|~{3,})", line)
        if opener and fence is None:
            fence = opener.group(1)
        elif opener and line.strip().startswith(fence):
            fence = None
        elif fence is None:
            yield number, line


def anchors(text):
    """The anchors a Markdown renderer gives the page's headings: lower case, punctuation dropped,
    spaces as hyphens, a repeated heading numbered from -1."""
    seen, found = {}, set()
    for _, line in outside_fences(text):
        heading = HEADING.match(line)
        if not heading:
            continue
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading.group(2))
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def broken_links(root):
    """Every link of every tracked *.md that does not resolve: (page, line, target, fault)."""
    files = tracked_files(root)
    folders = {posixpath.dirname(name) for name in files}
    folders |= {parent for folder in list(folders) for parent in _parents(folder)}
    pages, faults = {}, []

    def page_text(name):
        if name not in pages:
            with open(os.path.join(root, name), encoding="utf-8") as page:
                pages[name] = page.read()
        return pages[name]

    for page in sorted(name for name in files if name.endswith(".md")):
        for number, line in outside_fences(page_text(page)):
            for target in LINK.findall(CODE_SPAN.sub("", line)):
                if SCHEME.match(target):
                    continue
                path, _, anchor = target.partition("#")
                resolved = posixpath.normpath(posixpath.join(posixpath.dirname(page), path)) if path else page
                if resolved.startswith("../") or resolved == "..":
                    faults.append((page, number, target, "outside the tree"))
                elif resolved in folders and path:
                    if anchor:
                        faults.append((page, number, target, "an anchor on a folder"))
                elif resolved not in files:
                    faults.append((page, number, target, "no such file in the tree"))
                elif anchor and resolved.endswith(".md") and anchor not in anchors(page_text(resolved)):
                    faults.append((page, number, target, f"no heading #{anchor} in {resolved}"))
    return faults


def _parents(folder):
    while folder:
        folder = posixpath.dirname(folder)
        yield folder


class DocumentLinks(unittest.TestCase):
    def test_every_link_in_the_tree_resolves(self):
        faults = broken_links(os.environ.get("JORV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
        self.assertEqual([f"{page}:{line}: {target}: {fault}" for page, line, target, fault in faults], [])

    def test_each_kind_of_broken_link_is_named(self):
        pages = {
            "README.md": "# Top\n\n## The `make run` display: A, b\n\n"
                         "[ok](docs/Guide.md#a-guide) [ok](#the-make-run-display-a-b) [ok](Tools/) [web](https://example.com/x)\n"
                         "[gone](docs/Missing.md) [untracked](notes.md) [anchor](docs/Guide.md#nowhere)\n"
                         "`[code span](docs/Missing.md)`\n\n```\n[fenced](docs/Missing.md)\n```\n",
            "docs/Guide.md": "# A guide\n\n[up](../README.md#top) [out](../../elsewhere.md) [self](#a-guide) [here](#none)\n",
            "Tools/tool.py": "",
        }
        with tempfile.TemporaryDirectory() as root:
            for name, text in {**pages, "notes.md": ""}.items():
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w", encoding="utf-8") as page:
                    page.write(text)
            subprocess.run(["git", "init", "-q", root], check=True)
            subprocess.run(["git", "-C", root, "add", *pages], check=True)
            self.assertEqual(broken_links(root), [
                ("README.md", 6, "docs/Missing.md", "no such file in the tree"),
                ("README.md", 6, "notes.md", "no such file in the tree"),
                ("README.md", 6, "docs/Guide.md#nowhere", "no heading #nowhere in docs/Guide.md"),
                ("docs/Guide.md", 3, "../../elsewhere.md", "outside the tree"),
                ("docs/Guide.md", 3, "#none", "no heading #none in docs/Guide.md"),
            ])


if __name__ == "__main__":
    if len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        found = broken_links(sys.argv[1])
        for page, line, target, fault in found:
            print(f"{page}:{line}: {target}: {fault}")
        sys.exit(1 if found else 0)
    unittest.main()
