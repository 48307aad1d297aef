#!/usr/bin/env python3
"""Checks the includes between the product's files.

    check_includes.py ROOT FOLDER...

Reads every .h and .cpp under ROOT/FOLDER and each of its quoted includes
("folder/file.h"). Fails, naming the files, when an include is written
without its folder, or when the includes go round in a circle. A .cpp and
its own header count as one file: a header that includes a file whose
.cpp includes the header back is a circle too. Includes of files outside
the folders (the generated headers, the system's) end the walk there.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(path):
    """plugin/startup_check.cpp and plugin/startup_check.h are one unit."""
    return str(Path(path).with_suffix(""))


def read_graph(root, folders):
    """Answers the units' edges and the includes written without a folder."""
    edges, bare = {}, []
    for folder in folders:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in (".h", ".cpp"):
                continue
            name = file.relative_to(root).as_posix()
            unit = unit_of(name)
            targets = edges.setdefault(unit, set())
            for included in INCLUDE.findall(file.read_text(encoding="utf-8")):
                if "/" not in included:
                    bare.append(f"{name}: \"{included}\" has no folder")
                    # Followed as the compiler finds it beside the file.
                    included = f"{Path(name).parent.as_posix()}/{included}"
                if (root / included).is_file() and included.split("/")[0] in folders:
                    other = unit_of(included)
                    if other != unit:
                        targets.add(other)
    return edges, bare


def find_cycles(edges):
    """Each strongly connected group of more than one unit, as a sorted list."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for other in sorted(edges.get(unit, ())):
            if other not in index:
                visit(other)
                low[unit] = min(low[unit], low[other])
            elif other in on_stack:
                low[unit] = min(low[unit], index[other])
        if low[unit] == index[unit]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == unit:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for unit in sorted(edges):
        if unit not in index:
            visit(unit)
    return groups


def check(root, folders):
    """The faults found, one line each; none when the includes go one way."""
    edges, faults = read_graph(Path(root), folders)
    for group in find_cycles(edges):
        faults.append("include cycle: " + " <-> ".join(group))
    return faults


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    faults = check(argv[1], argv[2:])
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"includes of {', '.join(argv[2:])} go one way")


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    main(sys.argv)
