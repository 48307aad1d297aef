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
FILES = {
    "kvx_manager.dll": DLL,
    "kvx_manager.dll.debug": b"its debug information",
    "kvx_manager.pdb": b"its PDB",
    "INSTALL.txt": b"the short guide\n",
    "CHANGELOG.md": b"# Changes\n",
}


def sums_of(files):
    return "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files.items()).encode()


def whole():
    return dict(FILES, SHA256SUMS=sums_of(FILES))


def without(name):
    files = dict(FILES)
    del files[name]
    return files


PACKAGES = [
    # name, the folder's files, what stderr says after "package: ZIP: " (None: taken)
    ("Whole", whole(), None),
    ("SumsOfThreeFiles", dict(FILES, SHA256SUMS=sums_of(without("INSTALL.txt"))),
     "SHA256SUMS does not list the five other files"),
    ("SumsOfTheDllAlone", dict(FILES, SHA256SUMS=sums_of({"kvx_manager.dll": DLL})),
     "SHA256SUMS does not list the five other files"),
    ("ASumThatDoesNotCheck", dict(FILES, SHA256SUMS=sums_of(dict(FILES, **{"CHANGELOG.md": b"other"}))),
     "SHA256SUMS does not check"),
    ("AnotherDll", dict(whole(), **{"kvx_manager.dll": b"MZ another"},
                        SHA256SUMS=sums_of(dict(FILES, **{"kvx_manager.dll": b"MZ another"}))),
     "its DLL is not build/release/kvx_manager.dll"),
    ("AFileMore", dict(whole(), **{"README.txt": b"more"}), "holds "),
]


class PackageScript(unittest.TestCase):
    def test_takes_the_whole_package_alone(self):
        for name, files, refusal in PACKAGES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                tree = ScratchTree(scratch)
                release = tree.top / "build" / "release"
                release.mkdir()
                (release / "CMakeCache.txt").write_text(f"CMAKE_PROJECT_VERSION:STATIC={VERSION}\n")
                (release / "kvx_manager.dll").write_bytes(DLL)
                package = release / f"{NAME}.zip"
                with zipfile.ZipFile(package, "w") as zip:
                    for file, data in files.items():
                        zip.writestr(f"{NAME}/{file}", data)
                run = tree.run("package.sh")
                if refusal is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertIn(f"package: {package}\n", run.stdout)
                else:
                    self.assertEqual(run.returncode, 1, run.stdout)
                    self.assertIn(f"package: {package}: {refusal}", run.stderr)


if __name__ == "__main__":
    unittest.main()
