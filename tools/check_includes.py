#!/usr/bin/env python3
"""Checks the includes between the product's files.

    check_includes.py [--generated DIR] ROOT FOLDER...

Reads every .h and .cpp under ROOT/FOLDER (and DIR/FOLDER, where the build
writes the generated files) and each of its quoted includes
("folder/file.h"). Fails, naming the files, when an include is written
without its folder, or when the includes go round in a circle. A .cpp and
its own header count as one file: a header that includes a file whose
.cpp includes the header back is a circle too. Includes of files outside
the folders (the system's, the libraries') end the walk there.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(path):
    """plugin/startup_check.cpp and plugin/startup_check.h are one unit."""
    return str(Path(path).with_suffix(""))


def read_graph(roots, folders):
    """Answers the units' edges and the includes written without a folder."""
    edges, bare = {}, []
    files = {}
    for root in roots:
        for folder in folders:
            for file in sorted((root / folder).rglob("*")):
                if file.suffix in (".h", ".cpp"):
                    files.setdefault(file.relative_to(root).as_posix(), file)
    for name, file in sorted(files.items()):
        unit = unit_of(name)
        targets = edges.setdefault(unit, set())
        for included in INCLUDE.findall(file.read_text(encoding="utf-8")):
            if "/" not in included:
                bare.append(f"{name}: \"{included}\" has no folder")
                # Followed as the compiler finds it beside the file.
                included = f"{Path(name).parent.as_posix()}/{included}"
            if included in files and unit_of(included) != unit:
                targets.add(unit_of(included))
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


def check(roots, folders):
    """The faults found, one line each; none when the includes go one way."""
    edges, faults = read_graph([Path(root) for root in roots], folders)
    for group in find_cycles(edges):
        faults.append("include cycle: " + " <-> ".join(group))
    return faults


def main(argv):
    args = argv[1:]
    roots = []
    if args[:1] == ["--generated"] and len(args) > 1:
        roots.append(args[1])
        args = args[2:]
    if len(args) < 2:
        sys.exit(__doc__)
    roots.insert(0, args[0])
    faults = check(roots, args[1:])
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"includes of {', '.join(args[1:])} go one way")


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    main(sys.argv)
