#!/usr/bin/env python3
"""Points a linked PE's delay-import directory at its .didat section.

    set_delay_directory.py IMAGE

GNU ld fills no delay-import directory for descriptors that it did not make
itself. tools/gen_delay_imports.py puts the descriptors, and nothing else,
in the section .didat; this writes that section's address and size into
data directory 13, so that PE tools and the loader's readers list the
table. An image without .didat is left as it is.
"""

import struct
import sys
from pathlib import Path

DELAY_IMPORT_DIRECTORY = 13


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    path = Path(argv[1])
    image = bytearray(path.read_bytes())
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"set_delay_directory: {path} is not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", image, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    (count,) = struct.unpack_from("<I", image, directories - 4)
    if count <= DELAY_IMPORT_DIRECTORY:
        sys.exit(f"set_delay_directory: {path} has only {count} data directories")
    table = optional + optional_size
    for index in range(sections):
        header = table + 40 * index
        name = image[header:header + 8].rstrip(b"\0")
        if name != b".didat":
            continue
        virtual_size, virtual_address = struct.unpack_from("<II", image, header + 8)
        struct.pack_into("<II", image, directories + 8 * DELAY_IMPORT_DIRECTORY, virtual_address, virtual_size)
        path.write_bytes(image)
        return


if __name__ == "__main__":
    main(sys.argv)
