"""The checks that the release and the suite rest on, checked in their turn:
scripts/test.sh fails when any of its test runs fails, and runs them all;
scripts/package.sh refuses a package that is not exactly what it promises.
Each runs in a scratch copy of the tree's scripts whose build, set-up,
display and Wine prefix do nothing, with cmake and ctest of the test's own
first on PATH, so that only the script's own checks are looked at."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
REAL_CMAKE = shutil.which("cmake")

# The helpers that would build, install, start a display or a Wine prefix.
QUIET_HELPERS = {
    "build.sh": "exit 0\n",
    "setup.sh": "exit 0\n",
    "xvfb-session.sh": 'xvfb_pid=""\n',
    "wine-prefix.sh": 'wine_prefix_start() { wine_run_folder=$PWD/build/run; mkdir -p "$wine_run_folder"; }\n'
                      "wine_prefix_watch() { :; }\nwine_prefix_end() { :; }\n",
    # The check of the tests' prefixes, noted like a test run; fails when FAILING names it.
    "wine-leftovers.sh": 'echo leftovers >>"$CTEST_LOG"\ncase " $FAILING " in *" leftovers "*) exit 1 ;; esac\n',
}

# ctest of the test's own: notes each preset it is asked to run and fails
# those that FAILING names. cmake does nothing but its -E commands.
FAKE_CTEST = """#!/bin/bash
[ "$1" = --preset ] || exit 2
echo "$2" >>"$CTEST_LOG"
case " $FAILING " in *" $2 "*) exit 8 ;; esac
exit 0
"""
FAKE_CMAKE = f"""#!/bin/bash
[ "$1" != -E ] || exec '{REAL_CMAKE}' "$@"
exit 0
"""


class ScratchTree:
    """The tree's scripts and top CMakeLists.txt in a folder of their own."""

    def __init__(self, folder):
        self.top = Path(folder)
        shutil.copytree(TOP / "scripts", self.top / "scripts", ignore=shutil.ignore_patterns("tests"))
        shutil.copy(TOP / "CMakeLists.txt", self.top)
        for name, text in QUIET_HELPERS.items():
            (self.top / "scripts" / name).write_text(text)
        tools = self.top / "tools-on-path"
        tools.mkdir()
        for name, text in (("ctest", FAKE_CTEST), ("cmake", FAKE_CMAKE)):
            (tools / name).write_text(text)
            (tools / name).chmod(0o755)
        (self.top / "build").mkdir()
        self.log = self.top / "ctest.log"
        self.environment = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", CTEST_LOG=str(self.log))

    def run(self, script, **environment):
        return subprocess.run(["bash", self.top / "scripts" / script], capture_output=True, text=True,
                              env=dict(self.environment, **environment))


class TestScript(unittest.TestCase):
    def test_fails_when_any_test_run_fails_and_runs_every_one(self):
        for failing in ("", "windows", "native", "sanitize", "windows sanitize", "leftovers"):
            with self.subTest(failing=failing), tempfile.TemporaryDirectory() as scratch:
                tree = ScratchTree(scratch)
                run = tree.run("test.sh", FAILING=failing)
                self.assertEqual(run.returncode != 0, failing != "", run.stdout + run.stderr)
                self.assertEqual(tree.log.read_text(), "windows\nnative\nsanitize\nleftovers\n")


VERSION = "1.1.0"
NAME = f"kvx_manager-{VERSION}-win32"
DLL = b"MZ the release build's DLL"
OTHER_DLL = b"MZ another"
BOM = b"\xef\xbb\xbf"
# The guides of the scratch tree, with the pictures they show, and the pages made of them.
GUIDES = {
    "install.pl.md": "# Instalacja\n\n[English](install.en.md)\n\n![Pierwsze okno](first-box.png)\n",
    "install.en.md": "# Installing\n\n[Polski](install.pl.md)\n\n![The first box](first-box.png)\n\n"
                     "Then ![the second box](second-box.png).\n",
}
PAGES = {
    "guide/install.pl.html": '<a href="install.en.html">English</a><img src="first-box.png" alt="">',
    "guide/install.en.html": '<a href="install.pl.html#top">Polski</a> <a href="https://example.org/">x</a>'
                             '<img src="first-box.png"><img alt="" src="second-box.png">',
}
PICTURES = {"guide/first-box.png": b"\x89PNG one", "guide/second-box.png": b"\x89PNG two"}


def windows_text(text):
    return BOM + text.replace("\n", "\r\n").encode()


def notes(commit, dll=DLL):
    return windows_text(f"kvx_manager.dll {VERSION}\nCommit: {commit}\nSHA-256:\n  {hashlib.sha256(dll).hexdigest()}\n")


def sums_of(files):
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in sorted(files.items())).encode()


def package(commit, changes=None, sums=None):
    """The folder's files, path to bytes; a change of None leaves the file out. SHA256SUMS over the
    others unless sums gives the files it is to list."""
    files = {
        "kvx_manager.dll": DLL,
        "kvx_manager.dll.debug": b"its debug information",
        "kvx_manager.pdb": b"its PDB",
        "INSTALL.txt": windows_text("the short guide\nin two lines\n"),
        "CHANGELOG.txt": windows_text("# Changes\n\n- one\n"),
        "RELEASE-NOTES.txt": notes(commit),
        **{name: page.encode() for name, page in PAGES.items()},
        **PICTURES,
    }
    for name, data in (changes or {}).items():
        if data is None:
            del files[name]
        else:
            files[name] = data
    files["SHA256SUMS"] = sums_of(files if sums is None else sums(files))
    return files


def but(name):
    return lambda files: {n: d for n, d in files.items() if n != name}


# name, the folder's files for a commit, how the ZIP is written, what stderr says after "package: ZIP: " (None: taken)
PACKAGES = [
    ("Whole", lambda c: package(c), {}, None),
    ("SumsOfAllButOne", lambda c: package(c, sums=but("INSTALL.txt")), {},
     "SHA256SUMS does not list every other file"),
    ("SumsOfTheDllAlone", lambda c: package(c, sums=lambda f: {"kvx_manager.dll": DLL}), {},
     "SHA256SUMS does not list every other file"),
    ("ASumThatDoesNotCheck", lambda c: package(c, sums=lambda f: dict(f, **{"CHANGELOG.txt": b"other"})), {},
     "SHA256SUMS does not check"),
    ("AnotherDll",
     lambda c: package(c, {"kvx_manager.dll": OTHER_DLL, "RELEASE-NOTES.txt": notes(c, OTHER_DLL)}), {},
     "its DLL is not build/release/kvx_manager.dll"),
    ("AFileMore", lambda c: package(c, {"README.txt": b"more"}), {}, "holds "),
    ("APictureLeftOut", lambda c: package(c, {"guide/second-box.png": None}), {}, "holds "),
    ("AGuidePageLeftOut", lambda c: package(c, {"guide/install.pl.html": None}), {}, "holds "),
    ("NoReleaseNotes", lambda c: package(c, {"RELEASE-NOTES.txt": None}), {}, "holds "),
    ("TextWithoutByteOrderMark", lambda c: package(c, {"INSTALL.txt": b"the short guide\r\n"}), {},
     "INSTALL.txt does not begin with a byte-order mark"),
    ("TextWithLineFeedsAlone", lambda c: package(c, {"CHANGELOG.txt": BOM + b"# Changes\n\n- one\n"}), {},
     "CHANGELOG.txt has a line that does not end in CR LF"),
    ("TextWithOneLineFeedAlone",
     lambda c: package(c, {"CHANGELOG.txt": BOM + b"# Changes\r\n\n- one\r\n"}), {},
     "CHANGELOG.txt has a line that does not end in CR LF"),
    ("TextWithoutItsLastLineEnd", lambda c: package(c, {"INSTALL.txt": BOM + b"one\r\ntwo"}), {},
     "INSTALL.txt has a line that does not end in CR LF"),
    ("TextWithACarriageReturnAlone", lambda c: package(c, {"INSTALL.txt": BOM + b"one\rtwo\r\n"}), {},
     "INSTALL.txt has a line that does not end in CR LF"),
    ("TextThatIsNoUtf8", lambda c: package(c, {"INSTALL.txt": BOM + b"Wys\xb3ano\r\n"}), {},
     "INSTALL.txt is not UTF-8"),
    ("NotesWithAnotherDllsSum", lambda c: package(c, {"RELEASE-NOTES.txt": notes(c, OTHER_DLL)}), {},
     "RELEASE-NOTES.txt does not give the DLL's SHA-256"),
    ("NotesNamingAnotherCommit", lambda c: package(c, {"RELEASE-NOTES.txt": notes("0" * 40)}), {},
     "RELEASE-NOTES.txt does not name the commit"),
    ("APageLinkingToTheMarkdown",
     lambda c: package(c, {"guide/install.pl.html": b'<a href="install.en.md">English</a><img src="first-box.png">'}),
     {},
     "guide/install.pl.html links to install.en.md, which the package does not hold"),
    ("APageShowingAPictureNotThere",
     lambda c: package(c, {"guide/install.en.html": PAGES["guide/install.en.html"].encode() + b'<img src="third.png">'}),
     {}, "guide/install.en.html links to third.png, which the package does not hold"),
    ("EntriesUnsorted", lambda c: package(c), {"order": lambda names: sorted(names, reverse=True)},
     "its entries are not sorted"),
    ("AnEntryDatedByTheBuild", lambda c: package(c), {"late": "INSTALL.txt"}, f"{NAME}/INSTALL.txt is dated"),
    ("AModeOfAUmask077", lambda c: package(c), {"private": "kvx_manager.dll"},
     f"{NAME}/kvx_manager.dll has the mode 100600"),
]


def write_zip(path, files, seconds, order=sorted, late=None, private=None):
    with zipfile.ZipFile(path, "w") as archive:
        for name in order(files):
            when = seconds + (3600 if name == late else 0)
            info = zipfile.ZipInfo(f"{NAME}/{name}", time.gmtime(when)[:6])
            info.create_system = 3
            info.external_attr = (0o100600 if name == private else 0o100644) << 16
            archive.writestr(info, files[name], zipfile.ZIP_DEFLATED)


def committed(top):
    """The scratch tree made a checkout of one commit: its hash and time."""
    git = ["git", "-C", str(top), "-c", "user.name=t", "-c", "user.email=t@t", "-c", "commit.gpgsign=false"]
    subprocess.run(git + ["init", "-q"], check=True)
    subprocess.run(git + ["add", "-A"], check=True)
    subprocess.run(git + ["commit", "-q", "-m", "the tree"], check=True)
    show = subprocess.run(git + ["log", "-1", "--format=%H %ct"], check=True, capture_output=True, text=True)
    commit, seconds = show.stdout.split()
    return commit, int(seconds)


class PackageScript(unittest.TestCase):
    def test_takes_the_whole_package_alone(self):
        for name, files_of, how, refusal in PACKAGES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                tree = ScratchTree(scratch)
                (tree.top / "docs").mkdir()
                for guide, text in GUIDES.items():
                    (tree.top / "docs" / guide).write_text(text)
                commit, seconds = committed(tree.top)
                release = tree.top / "build" / "release"
                release.mkdir()
                (release / "CMakeCache.txt").write_text(f"CMAKE_PROJECT_VERSION:STATIC={VERSION}\n")
                (release / "kvx_manager.dll").write_bytes(DLL)
                zip_path = release / f"{NAME}.zip"
                write_zip(zip_path, files_of(commit), seconds, **how)
                run = tree.run("package.sh")
                if refusal is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIn(f"package: {zip_path}\n", run.stdout)
                else:
                    self.assertEqual(run.returncode, 1, run.stdout)
                    self.assertIn(f"package: {zip_path}: {refusal}", run.stderr)


if __name__ == "__main__":
    unittest.main()
