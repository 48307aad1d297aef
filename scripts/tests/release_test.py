"""scripts/release.sh in a scratch clone of its own: it tags only a clean
checkout of a commit, never over a tag that exists, and its annotation
names the commit and the DLL's SHA-256. The package's build there is a
stand-in (scripts/package.sh replaced) that writes a DLL and a ZIP of the
test's own bytes, or fails: the real build takes minutes, and its checks
have their own test (checks_test.py)."""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
VERSION = re.search(r"^project\(\S+ VERSION ([^ )]+)", (TOP / "CMakeLists.txt").read_text(), re.M).group(1)
TAG = f"v{VERSION}"
DLL = b"MZ the stand-in DLL"
ZIP = b"PK the stand-in package"

STAND_IN_PACKAGE = f"""#!/usr/bin/env bash
cd "$(dirname "$0")/.."
[ -z "${{PACKAGE_FAILS:-}}" ] || exit 1
mkdir -p build/release
printf '%s' '{DLL.decode()}' > build/release/kvx_manager.dll
printf '%s' '{ZIP.decode()}' > build/release/kvx_manager-{VERSION}-win32.zip
[ -z "${{PACKAGE_WRITES_INTO_THE_TREE:-}}" ] || echo more >> CMakeLists.txt
"""

GIT_ENVIRONMENT = {"GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@t", "GIT_COMMITTER_NAME": "t",
                   "GIT_COMMITTER_EMAIL": "t@t", "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1"}


class Clone:
    """The tree's scripts, CMakeLists.txt and .gitignore, committed in a repository of their own."""

    def __init__(self, folder, commit=True):
        self.top = Path(folder)
        shutil.copytree(TOP / "scripts", self.top / "scripts", ignore=shutil.ignore_patterns("tests"))
        shutil.copy(TOP / "CMakeLists.txt", self.top)
        shutil.copy(TOP / ".gitignore", self.top)
        (self.top / "scripts" / "package.sh").write_text(STAND_IN_PACKAGE)
        self.environment = dict(os.environ, **GIT_ENVIRONMENT)
        self.git("init", "-q")
        if commit:
            self.git("add", "-A")
            self.git("commit", "-q", "-m", "the tree")

    def git(self, *arguments):
        return subprocess.run(["git", "-C", str(self.top), *arguments], capture_output=True, text=True,
                              env=self.environment, check=True).stdout.strip()

    def release(self, **environment):
        return subprocess.run(["bash", str(self.top / "scripts" / "release.sh")], capture_output=True, text=True,
                              env=dict(self.environment, **environment))

    def tags(self):
        return self.git("tag", "--list").split()


def change_tracked(clone):
    with open(clone.top / "CMakeLists.txt", "a") as file:
        file.write("# changed\n")


def add_untracked(clone):
    (clone.top / "notes.txt").write_text("not committed\n")


def stage_a_change(clone):
    change_tracked(clone)
    clone.git("add", "CMakeLists.txt")


def remove_tracked(clone):
    (clone.top / "scripts" / "run-main.sh").unlink()


def tag_lightweight(clone):
    clone.git("tag", TAG)


def tag_annotated_elsewhere(clone):
    clone.git("tag", "-a", TAG, "-m", "an older release")
    (clone.top / "later.txt").write_text("a later commit\n")
    clone.git("add", "-A")
    clone.git("commit", "-q", "-m", "later")


REFUSALS = [
    # name, what is done to the clone first, the stand-in's environment, what stderr says
    ("ATrackedFileChanged", change_tracked, {}, "the checkout has changes that are not in the commit"),
    ("AnUntrackedFile", add_untracked, {}, "the checkout has changes that are not in the commit"),
    ("AStagedChange", stage_a_change, {}, "the checkout has changes that are not in the commit"),
    ("ATrackedFileRemoved", remove_tracked, {}, "the checkout has changes that are not in the commit"),
    ("TheTagAsALightweightOne", tag_lightweight, {}, f"the tag {TAG} exists already"),
    ("TheTagOnAnEarlierCommit", tag_annotated_elsewhere, {}, f"the tag {TAG} exists already"),
    ("APackageThatFails", lambda clone: None, {"PACKAGE_FAILS": "1"}, "the package of "),
    ("ABuildThatChangesTheTree", lambda clone: None, {"PACKAGE_WRITES_INTO_THE_TREE": "1"},
     "the checkout changed while the package was made"),
]


class ReleaseScript(unittest.TestCase):
    def test_tags_a_clean_commit_with_the_commit_and_the_dll_sum(self):
        with tempfile.TemporaryDirectory() as scratch:
            clone = Clone(scratch)
            commit = clone.git("rev-parse", "HEAD")
            run = clone.release()
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertEqual(clone.git("cat-file", "-t", TAG), "tag")
            self.assertEqual(clone.git("rev-parse", f"{TAG}^{{commit}}"), commit)
            annotation = clone.git("tag", "--list", "--format=%(contents)", TAG).splitlines()
            self.assertEqual(annotation, [
                f"kvx_manager {VERSION}",
                "",
                f"commit {commit}",
                f"kvx_manager.dll SHA-256 {hashlib.sha256(DLL).hexdigest()}",
                f"kvx_manager-{VERSION}-win32.zip SHA-256 {hashlib.sha256(ZIP).hexdigest()}",
            ])
            # Once made, the same release is refused.
            again = clone.release()
            self.assertEqual(again.returncode, 1)
            self.assertIn(f"release: the tag {TAG} exists already", again.stderr)

    def test_refuses_a_checkout_with_changes_an_existing_tag_or_a_failed_package(self):
        for name, prepare, environment, refusal in REFUSALS:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                clone = Clone(scratch)
                prepare(clone)
                before = {tag: clone.git("rev-parse", tag) for tag in clone.tags()}
                run = clone.release(**environment)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(f"release: {refusal}", run.stderr)
                self.assertEqual({tag: clone.git("rev-parse", tag) for tag in clone.tags()}, before)

    def test_refuses_a_checkout_on_no_commit(self):
        with tempfile.TemporaryDirectory() as scratch:
            clone = Clone(scratch, commit=False)
            run = clone.release()
            self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
            self.assertIn("release: the checkout is on no commit", run.stderr)
            self.assertEqual(clone.tags(), [])


if __name__ == "__main__":
    unittest.main()
