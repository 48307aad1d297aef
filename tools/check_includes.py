#!/usr/bin/env python3
"""Checks the includes between the product's files.

    check_includes.py [--generated DIR] ROOT [FOLDER...] [--order FOLDER...]

Reads every .h and .cpp under ROOT/FOLDER (and DIR/FOLDER, where the build
writes the generated files) and each of its quoted includes
("folder/file.h"). Fails, naming the files, when an include is written
without its folder, or when the includes go round in a circle. A .cpp and
its own header count as one file: a header that includes a file whose
.cpp includes the header back is a circle too. Includes of files outside
the folders (the system's, the libraries') end the walk there.

--order names folders from the lowest up, and reads them too: a file in one
of them includes only its own folder and those before it; an include that
goes up the order is named with its file and line.
"""

import argparse
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True
from script_options import answer_help_and_version  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def unit_of(path):
    """plugin/startup_check.cpp and plugin/startup_check.h are one unit."""
    return str(Path(path).with_suffix(""))


def read_includes(file):
    """Each quoted include of the file with its line number."""
    for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


def order_fault(name, number, included, order):
    """The fault of an include that goes up the folders' order, or None."""
    ours, theirs = name.split("/", 1)[0], included.split("/", 1)[0]
    if ours not in order or theirs not in order or order.index(theirs) <= order.index(ours):
        return None
    below = ", ".join(f"{folder}/" for folder in order[: order.index(ours) + 1])
    return (f"{name}:{number}: \"{included}\" goes up the folder order {' < '.join(order)}: "
            f"{ours}/ includes only {below}")


def read_graph(roots, folders, order=()):
    """Answers the units' edges and the faults of single includes: those
    written without a folder, and those that go up the order."""
    edges, faults = {}, []
    files = {}
    for root in roots:
        for folder in folders:
            for file in sorted((root / folder).rglob("*")):
                if file.suffix in (".h", ".cpp"):
                    files.setdefault(file.relative_to(root).as_posix(), file)
    for name, file in sorted(files.items()):
        unit = unit_of(name)
        targets = edges.setdefault(unit, set())
        for number, included in read_includes(file):
            if "/" not in included:
                faults.append(f"{name}: \"{included}\" has no folder")
                # Followed as the compiler finds it beside the file.
                included = f"{Path(name).parent.as_posix()}/{included}"
            fault = order_fault(name, number, included, list(order))
            if fault:
                faults.append(fault)
            if included in files and unit_of(included) != unit:
                targets.add(unit_of(included))
    return edges, faults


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


def check(roots, folders, order=()):
    """The faults found, one line each; none when the includes go one way
    (and down the order, when one is given)."""
    folders = list(dict.fromkeys([*order, *folders]))
    edges, faults = read_graph([Path(root) for root in roots], folders, order)
    for group in find_cycles(edges):
        faults.append("include cycle: " + " <-> ".join(group))
    return faults


def main(argv):
    answer_help_and_version(argv, __doc__)
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--generated")
    parser.add_argument("--order", nargs="+", default=[])
    parser.add_argument("root")
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args(argv[1:])
    folders = list(dict.fromkeys([*args.order, *args.folders]))
    if not folders:
        sys.exit(__doc__)
    roots = [args.root] + ([args.generated] if args.generated else [])
    faults = check(roots, folders, args.order)
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    order = f", down the order {' < '.join(args.order)}" if args.order else ""
    print(f"includes of {', '.join(folders)} go one way{order}")


if __name__ == "__main__":
    sys.setrecursionlimit(10000)
    main(sys.argv)
