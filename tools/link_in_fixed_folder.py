#!/usr/bin/env python3
"""Runs a link command in a folder of a fixed path, so that the absolute
paths the linker writes into the PDB are the same from any build folder.

    link_in_fixed_folder.py COMMAND...

GNU ld writes into the PDB the real path (symbolic links resolved) of each
object it links and of the folder it runs in. Run from the build folder,
those name the checkout, and two clones at different paths wrote different
PDBs. This runs COMMAND, given as CMake gives a link (from the build folder,
with the build's own files named relative to it), in FOLDER instead: the
build folder's subfolders made again there, each relative file argument
that exists copied in at the same relative path, and after the link every
file the command wrote there moved back into the build folder. Arguments
with absolute paths (the system's libraries, the linker script, a map
elsewhere) are left as they are: they do not reach the PDB or are the same
in every build.

One link at a time uses FOLDER, whichever build runs it: the folder is
locked while it is in use (other links wait for the lock) and removed after.
Exits with COMMAND's status.
"""

import fcntl
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True
from script_options import answer_help_and_version  # noqa: E402

# Fixed, not under TMPDIR: the path itself is what the PDB holds.
FOLDER = Path("/tmp/kvx_manager-link")


def locked_folder():
    """Makes FOLDER and answers an open descriptor holding its lock. A link
    that held the lock before removes the folder after: the lock is only
    good if FOLDER is still the folder locked."""
    while True:
        FOLDER.mkdir(exist_ok=True)
        descriptor = os.open(FOLDER, os.O_RDONLY)
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        try:
            if os.stat(FOLDER).st_ino == os.fstat(descriptor).st_ino:
                return descriptor
        except FileNotFoundError:
            pass
        os.close(descriptor)


def relative_inputs(arguments, build):
    """The files the command names relative to the build folder that exist,
    whole arguments or the parts of -Wl, lists and NAME=VALUE options."""
    found = set()
    for argument in arguments:
        for part in argument.replace("=", ",").split(","):
            if part and not part.startswith(("/", "-")) and (build / part).is_file():
                found.add(Path(part))
    return sorted(found)


def stamp(path):
    status = os.stat(path)
    return status.st_mtime_ns, status.st_size


def link(arguments):
    build = Path.cwd()
    descriptor = locked_folder()
    try:
        for entry in FOLDER.iterdir():
            shutil.rmtree(entry) if entry.is_dir() and not entry.is_symlink() else entry.unlink()
        for folder, subfolders, _ in os.walk(build):
            for name in subfolders:
                (FOLDER / Path(folder, name).relative_to(build)).mkdir()
        # Outputs of the last link are copied in too: what the command
        # writes again has another time or size.
        inputs = {}
        for name in relative_inputs(arguments, build):
            shutil.copy2(build / name, FOLDER / name)
            inputs[name] = stamp(FOLDER / name)
        status = subprocess.run(arguments, cwd=FOLDER).returncode
        for folder, _, files in os.walk(FOLDER):
            for name in files:
                relative = Path(folder, name).relative_to(FOLDER)
                if inputs.get(relative) != stamp(FOLDER / relative):
                    shutil.move(FOLDER / relative, build / relative)
        return status
    finally:
        shutil.rmtree(FOLDER, ignore_errors=True)
        os.close(descriptor)


def main(argv):
    answer_help_and_version(argv, __doc__)
    if len(argv) < 2:
        sys.exit(__doc__)
    sys.exit(link(argv[1:]))


if __name__ == "__main__":
    main(sys.argv)
