#!/usr/bin/env python3
"""Where the release build takes the commit from, in trees that are no git
checkout: copies of the tree's files configured as the release preset
configures them, with cmake/commit.txt as `git archive` leaves it, as a
plain copy leaves it, or told the commit on the command line.

    commit_source_test.py SOURCE

A tree that names no commit is refused at configure time, saying why; one
that names it carries it in the version resource: FileVersion's fourth
field the hash's first 16 bits, ProductVersion the hash's first 12 digits.
"""

import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True

SOURCE = None
HASH = "c0ffee0123456789abcdef0123456789abcdef01"
TIME = "1767225600"
UNFILLED = "$Format:%H %ct$\n"

CASES = [
    # name, cmake/commit.txt, arguments, refusal (None: configured) or the hash the resource names
    ("ArchiveTree", f"{HASH} {TIME}\n", [], None),
    ("PlainCopy", UNFILLED, [], "cmake/commit.txt was not filled by `git archive`"),
    ("ToldOnTheCommandLine", UNFILLED, [f"-DKVX_COMMIT={HASH}", f"-DKVX_COMMIT_TIME={TIME}"], None),
    ("AFileOfNoCommit", "not a commit\n", [], "gave no commit and time"),
    ("AShortHash", UNFILLED, ["-DKVX_COMMIT=c0ffee", f"-DKVX_COMMIT_TIME={TIME}"], "shorter than the 12 hex digits"),
]


def configure(tree, arguments):
    return subprocess.run(
        ["cmake", "-S", tree, "-B", tree / "build", "-G", "Ninja",
         f"-DCMAKE_TOOLCHAIN_FILE={tree}/cmake/mingw-i686.cmake", "-DMINGW_THREAD_MODEL=win32",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", *arguments],
        capture_output=True, text=True)


class CommitSource(unittest.TestCase):
    def test_names_the_commit_or_refuses(self):
        for name, commit_file, arguments, refusal in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                tree = Path(scratch) / "tree"
                shutil.copytree(SOURCE, tree, ignore=shutil.ignore_patterns("build", ".git"))
                (tree / "cmake" / "commit.txt").write_text(commit_file)
                run = configure(tree, arguments)
                if refusal is not None:
                    self.assertNotEqual(run.returncode, 0, run.stdout)
                    self.assertIn(refusal, " ".join(run.stderr.split()))
                    continue
                self.assertEqual(run.returncode, 0, run.stderr)
                resource = (tree / "build" / "generated" / "kvx_manager_version.rc").read_text(encoding="utf-8")
                build = int(HASH[:4], 16)
                self.assertRegex(resource, rf"FILEVERSION\s+\d+,\d+,\d+,{build}\n")
                self.assertRegex(resource, rf'"FileVersion",\s+"\d+\.\d+\.\d+\.{build}"')
                self.assertRegex(resource, rf'"ProductVersion",\s+"\d+\.\d+\.\d+ \(commit {HASH[:12]}\)"')
                self.assertIsNotNone(re.search(rf"SOURCE_DATE_EPOCH={TIME}", (tree / "build" / "build.ninja").read_text()))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SOURCE = Path(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
