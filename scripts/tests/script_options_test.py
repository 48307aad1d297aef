"""scripts/script-options.sh, as every script takes it first thing: --help
(-h) shows the script's opening comment and --version the project's
version, wherever they stand, and each ends the script there; after "--"
nothing is an option, so that a scenario folder may be named "--help"."""

import re
import subprocess
import tempfile
import unittest
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
VERSION = re.search(r"^project\(\S+ VERSION ([^ )]+)", (TOP / "CMakeLists.txt").read_text(), re.M).group(1)

SCRIPT = f"""#!/usr/bin/env bash
# job.sh FOLDER: a script of the test's own, its job to say what it was given.
# Its help's second line.
source "{TOP}/scripts/script-options.sh"
answer_help_and_version "$0" "$@"
echo "job done with: $*"
"""

HELP = "job.sh FOLDER: a script of the test's own, its job to say what it was given.\nIts help's second line.\n"

CASES = [
    # arguments, what the script writes
    (["--help"], HELP),
    (["-h"], HELP),
    (["folder", "--help"], HELP),
    (["--version"], f"job.sh {VERSION}\n"),
    (["folder", "-q", "--version"], f"job.sh {VERSION}\n"),
    (["--", "--help"], "job done with: -- --help\n"),
    (["--", "--version"], "job done with: -- --version\n"),
    (["-q", "--", "-h"], "job done with: -q -- -h\n"),
    (["folder"], "job done with: folder\n"),
]


class AnswerHelpAndVersion(unittest.TestCase):
    def test_answers_before_the_job_and_takes_nothing_after_the_double_dash(self):
        with tempfile.TemporaryDirectory() as scratch:
            # One folder below a top with the project's CMakeLists.txt, as every script lies.
            (Path(scratch) / "CMakeLists.txt").write_text((TOP / "CMakeLists.txt").read_text())
            script = Path(scratch) / "scripts" / "job.sh"
            script.parent.mkdir()
            script.write_text(SCRIPT)
            for arguments, shown in CASES:
                with self.subTest(arguments=arguments):
                    run = subprocess.run(["bash", script, *arguments], capture_output=True, text=True)
                    self.assertEqual((run.returncode, run.stdout, run.stderr), (0, shown, ""))


if __name__ == "__main__":
    unittest.main()
