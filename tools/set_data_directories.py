#!/usr/bin/env python3
"""Points a linked PE's data directories at the tables its symbols mark.

    set_data_directories.py IMAGE

GNU ld fills the export, import and resource directories only for output
sections of those names (.edata, .idata, .rsrc), and no delay-import
directory for descriptors it did not make itself. For each directory below
whose start and end symbols IMAGE's symbol table defines, this writes the
table's address and size into it: tools/gen_delay_imports.py marks its
descriptors with __delay_import_directory_start__ and _end__; the
plug-in's linker script (plugin/kvx_manager.ld), which folds those tables
into other sections, marks the others. Directories without their symbols
are left as they are.
"""

import struct
import sys
from pathlib import Path

sys.dont_write_bytecode = True
from script_options import answer_help_and_version  # noqa: E402

DIRECTORIES = {
    0: "export_directory",
    1: "import_directory",
    2: "resource_directory",
    13: "delay_import_directory",
}


def symbol_addresses(image, coff, sections):
    """Answers {name: RVA} for the COFF symbols of IMAGE defined in a section."""
    table, count = struct.unpack_from("<II", image, coff + 8)
    strings = table + 18 * count
    addresses = {}
    index = 0
    while index < count:
        entry = table + 18 * index
        raw, value, section, _, aux = struct.unpack_from("<8sIhHxB", image, entry)
        if raw[:4] == b"\0\0\0\0":
            (offset,) = struct.unpack_from("<I", raw, 4)
            name = image[strings + offset:image.index(b"\0", strings + offset)]
        else:
            name = raw.rstrip(b"\0")
        if 0 < section <= len(sections):
            addresses[name.decode()] = sections[section - 1] + value
        index += 1 + aux
    return addresses


def main(argv):
    answer_help_and_version(argv, __doc__)
    if len(argv) != 2:
        sys.exit(__doc__)
    path = Path(argv[1])
    image = bytearray(path.read_bytes())
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"set_data_directories: {path} is not a PE image")
    count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", image, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    (directory_count,) = struct.unpack_from("<I", image, directories - 4)
    table = optional + optional_size
    sections = [struct.unpack_from("<I", image, table + 40 * index + 12)[0] for index in range(count)]
    addresses = symbol_addresses(image, pe + 4, sections)
    if not addresses:
        sys.exit(f"set_data_directories: {path} has no symbol table")
    for index, name in DIRECTORIES.items():
        start = addresses.get(f"__{name}_start__")
        end = addresses.get(f"__{name}_end__")
        if start is None or end is None:
            continue
        if index >= directory_count:
            sys.exit(f"set_data_directories: {path} has only {directory_count} data directories")
        struct.pack_into("<II", image, directories + 8 * index, start, end - start)
    path.write_bytes(image)


if __name__ == "__main__":
    main(sys.argv)
