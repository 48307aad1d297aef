#!/usr/bin/env python3
"""Finishes a PE image that GNU ld linked: points its data directories at
the tables its symbols mark, and leaves the zeros at the end of a section
out of the file.

    finish_image.py IMAGE

GNU ld fills the export, import and resource directories only for output
sections of those names (.edata, .idata, .rsrc), and no delay-import
directory for descriptors it did not make itself. For each directory below
whose start and end symbols IMAGE's symbol table defines, this writes the
table's address and size into it: tools/gen_delay_imports.py marks its
descriptors with __delay_import_directory_start__ and _end__; the
plug-in's linker script (plugin/kvx_manager.ld), which folds those tables
into other sections, marks the others. Directories without their symbols
are left as they are.

ld also writes into the file every byte of a section that holds data, the
zero-filled data folded into it as well. Where IMAGE defines
__unstored_zeros_start__ (the plug-in's linker script does, at the zeros
it puts at the end of .data), the section's bytes in the file end there,
rounded up to the file alignment: its virtual size stays, and the loader
fills the rest of its pages with zeros, as for any section whose virtual
size is the larger. The sections and the symbol table behind it move up
in the file, and the header's size of initialised data and checksum follow.
Every byte left out must be zero.

Run again on its own output, it changes nothing.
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
UNSTORED_ZEROS = "__unstored_zeros_start__"
SECTION_HEADER = 40
UNINITIALISED_DATA = 0x80  # IMAGE_SCN_CNT_UNINITIALIZED_DATA


class ImageError(Exception):
    pass


class Section:
    """One section header, by its place in the image."""

    def __init__(self, image, at):
        self.at = at
        (self.virtual_size, self.address, self.raw_size, self.raw_pointer) = struct.unpack_from(
            "<IIII", image, at + 8)
        (self.characteristics,) = struct.unpack_from("<I", image, at + 36)

    def write(self, image):
        struct.pack_into("<II", image, self.at + 16, self.raw_size, self.raw_pointer)


class Headers:
    """The PE headers that this tool reads and writes, by their offsets."""

    def __init__(self, image, path):
        (pe,) = struct.unpack_from("<I", image, 0x3C)
        if image[pe:pe + 4] != b"PE\0\0":
            raise ImageError(f"{path} is not a PE image")
        self.coff = pe + 4
        count, optional_size = struct.unpack_from("<H12xH", image, self.coff + 2)
        self.optional = pe + 24
        (magic,) = struct.unpack_from("<H", image, self.optional)
        self.directories = self.optional + (96 if magic == 0x10B else 112)
        (self.directory_count,) = struct.unpack_from("<I", image, self.directories - 4)
        (self.file_alignment,) = struct.unpack_from("<I", image, self.optional + 36)
        table = self.optional + optional_size
        self.sections = [Section(image, table + SECTION_HEADER * index) for index in range(count)]

    @property
    def initialised_data(self):
        return self.optional + 8

    @property
    def checksum(self):
        return self.optional + 64

    @property
    def symbol_table(self):
        return self.coff + 8


def symbol_addresses(image, headers):
    """Answers {name: RVA} for the COFF symbols of IMAGE defined in a section."""
    table, count = struct.unpack_from("<II", image, headers.symbol_table)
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
        if 0 < section <= len(headers.sections):
            addresses[name.decode()] = headers.sections[section - 1].address + value
        index += 1 + aux
    return addresses


def set_directories(image, headers, addresses, path):
    for index, name in DIRECTORIES.items():
        start = addresses.get(f"__{name}_start__")
        end = addresses.get(f"__{name}_end__")
        if start is None or end is None:
            continue
        if index >= headers.directory_count:
            raise ImageError(f"{path} has only {headers.directory_count} data directories")
        struct.pack_into("<II", image, headers.directories + 8 * index, start, end - start)


def leave_zeros_unstored(image, headers, start, path):
    """Ends the file bytes of the section that holds start at start, rounded
    up to the file alignment, and moves up what lies behind them."""
    holding = [s for s in headers.sections if s.address <= start < s.address + max(s.virtual_size, s.raw_size)]
    if not holding:
        raise ImageError(f"{path}: {UNSTORED_ZEROS} lies in no section")
    section = holding[0]
    alignment = headers.file_alignment
    kept = -(-(start - section.address) // alignment) * alignment
    cut = section.raw_size - kept
    if cut <= 0:
        return
    left_out = image[section.raw_pointer + kept:section.raw_pointer + section.raw_size]
    if left_out.count(0) != len(left_out):
        raise ImageError(f"{path}: the bytes after {UNSTORED_ZEROS} are not all zero")
    behind = section.raw_pointer + section.raw_size
    del image[section.raw_pointer + kept:behind]
    section.raw_size = kept
    section.write(image)
    for other in headers.sections:
        if other.raw_pointer >= behind:
            other.raw_pointer -= cut
            other.write(image)
    (symbols,) = struct.unpack_from("<I", image, headers.symbol_table)
    if symbols >= behind:
        struct.pack_into("<I", image, headers.symbol_table, symbols - cut)
    if not section.characteristics & UNINITIALISED_DATA:
        (initialised,) = struct.unpack_from("<I", image, headers.initialised_data)
        struct.pack_into("<I", image, headers.initialised_data, initialised - cut)


def checksum(image, at):
    """The PE checksum of image, its own field at `at` counted as zero."""
    total = 0
    words = bytes(image[:at]) + b"\0\0\0\0" + bytes(image[at + 4:])
    if len(words) % 2:
        words += b"\0"
    for (word,) in struct.iter_unpack("<H", words):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16) + len(image)) & 0xFFFFFFFF


def finish(path):
    image = bytearray(path.read_bytes())
    headers = Headers(image, path)
    addresses = symbol_addresses(image, headers)
    if not addresses:
        raise ImageError(f"{path} has no symbol table")
    set_directories(image, headers, addresses, path)
    if UNSTORED_ZEROS in addresses:
        leave_zeros_unstored(image, headers, addresses[UNSTORED_ZEROS], path)
    # ld's checksum was of the image before these changes.
    if struct.unpack_from("<I", image, headers.checksum)[0] != 0:
        struct.pack_into("<I", image, headers.checksum, checksum(image, headers.checksum))
    path.write_bytes(image)


def main(argv):
    answer_help_and_version(argv, __doc__)
    if len(argv) != 2:
        sys.exit(__doc__)
    try:
        finish(Path(argv[1]))
    except ImageError as error:
        sys.exit(f"finish_image: {error}")


if __name__ == "__main__":
    main(sys.argv)
