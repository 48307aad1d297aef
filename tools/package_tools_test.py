#!/usr/bin/env python3
"""The package's tools on small inputs of the test's own: make_package.py
writes the same ZIP whatever the files' times and modes, the umask and the
time zone, with its entries sorted, dated and moded as a release's; its
texts for Windows, its release notes and sums; guide_html.py's pages, their
links and pictures, and what it refuses."""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True
from script_options import answer_help_and_version  # noqa: E402

TOOLS = Path(__file__).resolve().parent
COMMIT = "0123456789abcdef0123456789abcdef01234567"
SECONDS = 1798987721  # 2027-01-03 14:48:41 UTC
BOM = b"\xef\xbb\xbf"


def dll_with_file_version(a, b, c, d):
    """Bytes with a fixed file version record amid others, as a DLL's resource holds it."""
    return (b"MZ" + bytes(200) + struct.pack("<IIII", 0xFEEF04BD, 0x00010000, (a << 16) | b, (c << 16) | d)
            + struct.pack("<II", (a << 16) | b, (c << 16) | d) + bytes(40))


def make_package(folder, entries, state="clean", version="1.2.0", environment=None, umask=0o022):
    facts = Path(folder, "facts.txt")
    facts.write_text(f"{COMMIT} {SECONDS} {state}\n")
    zip_path = Path(folder, "out", "kvx_manager-1.2.0-win32.zip")
    zip_path.parent.mkdir(exist_ok=True)
    run = subprocess.run([sys.executable, TOOLS / "make_package.py", zip_path, facts, version, *entries],
                         capture_output=True, text=True, env=dict(os.environ, **(environment or {})),
                         preexec_fn=lambda: os.umask(umask))
    return run, zip_path


class Sources:
    """The package's sources in a folder: a DLL, a text, a guide folder with a subfolder."""

    def __init__(self, folder, mode, mtime):
        self.top = Path(folder)
        files = {"kvx_manager.dll": dll_with_file_version(1, 2, 0, 4660), "debug": b"\x7fdebug",
                 "INSTALL.txt": b"Instalacja\nkvx_manager.dll\n", "guide/a.html": b"<p>a</p>",
                 "guide/pictures/b.png": b"\x89PNG b"}
        for name, data in files.items():
            path = self.top / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
            path.chmod(mode)
            os.utime(path, (mtime, mtime))

    def entries(self):
        return [f"file:kvx_manager.dll={self.top / 'kvx_manager.dll'}",
                f"file:kvx_manager.dll.debug={self.top / 'debug'}",
                f"text:INSTALL.txt={self.top / 'INSTALL.txt'}",
                "notes:RELEASE-NOTES.txt=kvx_manager.dll",
                f"folder:guide={self.top / 'guide'}"]


class MakePackage(unittest.TestCase):
    def test_the_same_zip_whatever_the_times_modes_umask_and_time_zone(self):
        zips = []
        for mode, mtime, zone, umask in ((0o644, 1_000_000_000, "UTC", 0o022),
                                         (0o600, 1_700_000_000, "Pacific/Kiritimati", 0o077)):
            with tempfile.TemporaryDirectory() as folder:
                sources = Sources(Path(folder, "sources"), mode, mtime)
                run, zip_path = make_package(folder, sources.entries(), environment={"TZ": zone}, umask=umask)
                self.assertEqual(run.returncode, 0, run.stderr)
                zips.append(zip_path.read_bytes())
        self.assertEqual(zips[0], zips[1])

    def test_entries_sorted_dated_by_the_commit_and_of_fixed_modes_in_one_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            sources = Sources(Path(folder, "sources"), 0o600, 1_000_000_000)
            run, zip_path = make_package(folder, sources.entries())
            self.assertEqual(run.returncode, 0, run.stderr)
            infos = zipfile.ZipFile(zip_path).infolist()
            top = "kvx_manager-1.2.0-win32/"
            self.assertEqual([i.filename for i in infos], [
                top, top + "INSTALL.txt", top + "RELEASE-NOTES.txt", top + "SHA256SUMS", top + "guide/",
                top + "guide/a.html", top + "guide/pictures/", top + "guide/pictures/b.png",
                top + "kvx_manager.dll", top + "kvx_manager.dll.debug"])
            for info in infos:
                with self.subTest(info.filename):
                    self.assertEqual(info.date_time, (2027, 1, 3, 14, 48, 40))
                    self.assertEqual(info.external_attr >> 16,
                                     0o040755 if info.filename.endswith("/") else 0o100644)
                    self.assertEqual(info.extra, b"")
            # The folder beside the ZIP holds what the ZIP does.
            beside = zip_path.with_suffix("")
            self.assertEqual((beside / "guide" / "pictures" / "b.png").read_bytes(), b"\x89PNG b")

    def test_texts_for_windows(self):
        cases = [
            # the source's bytes, the package's
            (b"a\nb\n", BOM + b"a\r\nb\r\n"),
            (b"a\r\nb\r\n", BOM + b"a\r\nb\r\n"),
            (b"a\rb\r", BOM + b"a\r\nb\r\n"),
            (b"a\r\n\nb", BOM + b"a\r\n\r\nb\r\n"),
            (BOM + b"ma\xc5\x82o\n", BOM + b"ma\xc5\x82o\r\n"),
            (b"", BOM),
        ]
        for source, shipped in cases:
            with self.subTest(source), tempfile.TemporaryDirectory() as folder:
                Path(folder, "t.txt").write_bytes(source)
                run, zip_path = make_package(folder, [f"text:T.txt={folder}/t.txt"])
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(zipfile.ZipFile(zip_path).read("kvx_manager-1.2.0-win32/T.txt"), shipped)

    def test_release_notes_and_sums(self):
        for state, note in (("clean", False), ("changed", True)):
            with self.subTest(state), tempfile.TemporaryDirectory() as folder:
                sources = Sources(Path(folder, "sources"), 0o644, 1_000_000_000)
                run, zip_path = make_package(folder, sources.entries(), state=state)
                self.assertEqual(run.returncode, 0, run.stderr)
                archive = zipfile.ZipFile(zip_path)
                top = "kvx_manager-1.2.0-win32/"
                dll = dll_with_file_version(1, 2, 0, 4660)
                notes = archive.read(top + "RELEASE-NOTES.txt")
                self.assertTrue(notes.startswith(BOM) and b"\r\n" in notes and b"\n" not in notes.replace(b"\r\n", b""))
                text = notes.decode("utf-8-sig")
                for fact in ("1.2.0.4660", "build number 4660", COMMIT, "2027-01-03 14:48:41 UTC",
                             hashlib.sha256(dll).hexdigest(), f"{len(dll)} B"):
                    self.assertIn(fact, text)
                self.assertEqual("not a release" in text, note)
                sums = archive.read(top + "SHA256SUMS").decode().splitlines()
                names = sorted(n[len(top):] for n in archive.namelist() if not n.endswith("/"))
                names.remove("SHA256SUMS")
                self.assertEqual(sums, [f"{hashlib.sha256(archive.read(top + n)).hexdigest()}  {n}" for n in names])

    def test_refusals(self):
        cases = [
            # what is wrong, the entries (FOLDER the test's folder), the version, what stderr says
            ("a DLL of another version", ["file:kvx_manager.dll=FOLDER/old.dll", "notes:N.txt=kvx_manager.dll"],
             "1.2.0", "its file version 1.1.0.0 is not 1.2.0's"),
            ("a DLL without a version", ["file:kvx_manager.dll=FOLDER/t.txt", "notes:N.txt=kvx_manager.dll"],
             "1.2.0", "kvx_manager.dll: no version resource"),
            ("notes of no file", ["notes:N.txt=kvx_manager.dll"], "1.2.0", "which is no file of the package"),
            ("a text that is no UTF-8", ["text:T.txt=FOLDER/latin2.txt"], "1.2.0", "latin2.txt: not UTF-8 text"),
            ("a source not there", ["file:x=FOLDER/none"], "1.2.0", "none: No such file"),
            ("an entry of no kind", ["dll:x=FOLDER/t.txt"], "1.2.0", "has no kind file, text, folder or notes"),
        ]
        for name, entries, version, refusal in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                Path(folder, "old.dll").write_bytes(dll_with_file_version(1, 1, 0, 0))
                Path(folder, "t.txt").write_bytes(b"text\n")
                Path(folder, "latin2.txt").write_bytes(b"Wys\xb3ano\n")
                run, zip_path = make_package(folder, [e.replace("FOLDER", folder) for e in entries], version=version)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(refusal, run.stderr)
                self.assertFalse(zip_path.exists())


CMARK = shutil.which("cmark-gfm")


def guide_html(folder, guides, out):
    return subprocess.run([sys.executable, TOOLS / "guide_html.py", CMARK, out, *guides],
                          capture_output=True, text=True)


@unittest.skipUnless(CMARK, "cmark-gfm is missing: run scripts/setup.sh")
class GuideHtml(unittest.TestCase):
    def test_pages_with_their_links_and_pictures(self):
        with tempfile.TemporaryDirectory() as folder:
            docs = Path(folder, "docs")
            docs.mkdir()
            (docs / "install.pl.md").write_text(
                "# Instalacja *wtyczki*\n\n[English](install.en.md#top) · [strona](https://example.org/a.md)"
                " · [punkt 2](#2-ustawienia)\n\n![Okno](box.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n")
            (docs / "install.en.md").write_text("# Installing\n\n[Polski](install.pl.md)\n\n![Box](box.png)"
                                                " ![Other](other.png)\n")
            (docs / "box.png").write_bytes(b"\x89PNG box")
            (docs / "other.png").write_bytes(b"\x89PNG other")
            (docs / "unused.png").write_bytes(b"\x89PNG unused")
            out = Path(folder, "guide")
            out.mkdir()
            (out / "stale.png").write_bytes(b"left from before")
            run = guide_html(folder, [docs / "install.pl.md", docs / "install.en.md"], out)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(sorted(p.name for p in out.iterdir()),
                             ["box.png", "install.en.html", "install.pl.html", "other.png"])
            self.assertEqual((out / "other.png").read_bytes(), b"\x89PNG other")
            polish = (out / "install.pl.html").read_text(encoding="utf-8")
            for piece in ('<html lang="pl">', '<meta charset="utf-8">', "<title>Instalacja wtyczki</title>",
                          'href="install.en.html#top"', 'href="https://example.org/a.md"', 'href="#2-ustawienia"',
                          'src="box.png"', "<table>", "<td>2</td>"):
                self.assertIn(piece, polish)
            english = (out / "install.en.html").read_text(encoding="utf-8")
            self.assertIn('<html lang="en">', english)
            self.assertIn('href="install.pl.html"', english)
            self.assertNotIn(".md", english)

    def test_refuses_what_would_not_work_in_the_package(self):
        cases = [
            # the guide's text, what stderr says
            ("# G\n\n![Box](../box.png)\n", "the picture ../box.png points into another folder"),
            ("# G\n\n![Box](pictures/box.png)\n", "the picture pictures/box.png points into another folder"),
            ("# G\n\n![Box](missing.png)\n", "the picture missing.png names no file beside the guide"),
            ("# G\n\n[the notes](notes.txt)\n", "the link notes.txt names a file that is no guide page"),
            ("# G\n\n[tree](../README.md)\n", "the link ../README.md points into another folder"),
            ("# G\n\nA <kbd>Tab</kbd> key.\n", "holds raw HTML"),
            ("No heading.\n", "no first heading"),
        ]
        for text, refusal in cases:
            with self.subTest(text), tempfile.TemporaryDirectory() as folder:
                Path(folder, "g.en.md").write_text(text)
                Path(folder, "notes.txt").write_text("notes\n")
                out = Path(folder, "guide")
                out.mkdir()
                (out / "kept.html").write_text("the pages of before")
                run = guide_html(folder, [Path(folder, "g.en.md")], out)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(refusal, run.stderr)
                self.assertEqual([p.name for p in out.iterdir()], ["kept.html"])


if __name__ == "__main__":
    answer_help_and_version(sys.argv, __doc__)
    unittest.main()
