"""What every tool of this tree answers alike, as the shell scripts do
(scripts/script-options.sh): --help (-h) shows the tool's opening text,
--version the project's version (from CMakeLists.txt), and the tool ends
there without doing its job. Arguments after "--" are not looked at.

    sys.dont_write_bytecode = True
    from script_options import answer_help_and_version

(the tools write no bytecode beside themselves, in the tree).
"""

import re
import sys
from pathlib import Path

TREE = Path(__file__).resolve().parent.parent


def version():
    """The project's one version, as CMakeLists.txt's project() gives it."""
    text = (TREE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\S+ VERSION ([^ )]+)", text, re.MULTILINE)
    return found.group(1) if found else "unknown"


def answer_help_and_version(argv, doc):
    """Ends the tool with its help or its version when argv asks for one."""
    for argument in argv[1:]:
        if argument == "--":
            return
        if argument in ("-h", "--help"):
            print(doc.strip())
            sys.exit(0)
        if argument == "--version":
            print(f"{Path(argv[0]).name} {version()}")
            sys.exit(0)


if __name__ == "__main__":
    print("script_options.py: to be imported by the tools, not run", file=sys.stderr)
    sys.exit(2)
