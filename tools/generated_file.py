"""What every generator of this tree writes alike: the banner that opens a
generated file and the write that leaves an unchanged file untouched (so
that the build does not remake what depends on it).

    from generated_file import banner, header_opening, write_if_changed
"""

import sys
from pathlib import Path

TREE = Path(__file__).resolve().parent.parent


def source_name(source):
    """A source as a banner names it: a path given whole by its place in the
    tree ("hostapi/host_table.txt"), or by its name when it lies outside;
    a path given relative as it is."""
    path = Path(source)
    if not path.is_absolute():
        return path.as_posix()
    try:
        return path.resolve().relative_to(TREE).as_posix()
    except ValueError:
        return path.name


def banner(generator, sources, comment="//"):
    """The first line of a generated file, in the file's comment form:
    "//", "#", ";" or "/*" (closed on the same line)."""
    named = " and ".join(source_name(source) for source in sources)
    text = f"Generated from {named} by {generator}; do not edit."
    if comment == "/*":
        return f"/* {text} */"
    return f"{comment} {text}"


def header_opening(generator, sources, about=(), includes=(), separated=False):
    """A generated C/C++ header's first lines: the banner, the lines that say
    what it holds (after a bare "//" when separated), "#pragma once" and its
    includes ("" for a blank line between groups), then a blank line."""
    lines = [banner(generator, sources)]
    if separated:
        lines.append("//")
    lines.extend(f"// {line}" for line in about)
    lines.append("#pragma once")
    lines.extend(f"#include {name}" if name else "" for name in includes)
    lines.append("")
    return lines


def write_if_changed(path, lines):
    """Writes the lines, each ended by a newline, unless the file already
    holds exactly them."""
    path = Path(path)
    text = "\n".join(lines) + "\n"
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.is_file() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    print("generated_file.py: to be imported by the generators, not run", file=sys.stderr)
    sys.exit(2)
