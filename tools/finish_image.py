#!/usr/bin/env python3
"""Finishes a PE image that GNU ld linked: points its data directories at
the tables its symbols mark, leaves the zeros at the end of a section out
of the file, writes the commit's time where a build's time would go, and
keeps the file's length even.

    finish_image.py [--time-stamp SECONDS] [--pdb PDB] IMAGE
    finish_image.py --without-debug-directory IMAGE COPY

GNU ld fills the export, import and resource directories only for output
sections of those names (.edata, .idata, .rsrc), and no delay-import
directory for descriptors it did not make itself. For each directory below
whose start and end symbols IMAGE's symbol table defines, this writes the
table's address and size into it: tools/gen_delay_imports.py marks its
descriptors with __delay_import_directory_start__ and _end__; the
plug-in's linker script (plugin/kvx_manager.ld), which folds those tables
into other sections, marks the others. Directories without their symbols
are left as they are, and an image without symbols (the stripped copy)
keeps the directories it has.

ld also writes into the file every byte of a section that holds data, the
zero-filled data folded into it as well. Where IMAGE defines
__unstored_zeros_start__ (the plug-in's linker script does, at the zeros
it puts at the end of .data), the section's bytes in the file end there,
rounded up to the file alignment: its virtual size stays, and the loader
fills the rest of its pages with zeros, as for any section whose virtual
size is the larger. The sections and the symbol table behind it move up
in the file, and the header's size of initialised data and the debug
directory's file offsets follow. Every byte left out must be zero.

--time-stamp SECONDS writes SECONDS (the commit's time: the same in every
build of one commit) as the TimeDateStamp of the COFF header, of the export
directory and of each debug directory entry, which crash tools and symbol
stores tell builds apart by; with --pdb, also as the signature in PDB's
info stream, where ld writes the time of the link (the GUID and age that
the image's CodeView record names stay as ld wrote them).

The PE checksum is summed over 16-bit words. Of a file of odd length the
system's reckoning (CheckSumMappedFile) and other tools' (osslsigncode)
differ over the last byte, and the two disagree. The odd
byte comes from the COFF string table after the last section, which holds
the long section names (objcopy's .gnu_debuglink): the table gets one
more terminating zero, its size counts it, and the file's length is even.
The header's checksum, when ld or objcopy wrote one, is summed again.

--without-debug-directory writes a COPY of IMAGE whose debug data
directory is empty: objcopy --only-keep-debug empties the sections that
are not debug information, and then fails to write the debug directory's
file offsets into the emptied .rdata that holds it; the debug file needs
no debug directory, gdb reads its sections.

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
EXPORT_DIRECTORY = 0
DEBUG_DIRECTORY = 6
DEBUG_DIRECTORY_ENTRY = 28  # IMAGE_DEBUG_DIRECTORY
SYMBOL = 18
MSF_MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
PDB_INFO_STREAM = 1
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

    @property
    def time_stamp(self):
        return self.coff + 4

    def directory(self, image, index):
        """(RVA, size) of the data directory index, (0, 0) past their count."""
        if index >= self.directory_count:
            return 0, 0
        return struct.unpack_from("<II", image, self.directories + 8 * index)

    def file_offset(self, rva, path):
        for section in self.sections:
            if section.address <= rva < section.address + section.raw_size:
                return section.raw_pointer + rva - section.address
        raise ImageError(f"{path}: RVA {rva:#x} lies in no section's file bytes")


def symbol_addresses(image, headers):
    """Answers {name: RVA} for the COFF symbols of IMAGE defined in a section."""
    table, count = struct.unpack_from("<II", image, headers.symbol_table)
    strings = table + SYMBOL * count
    addresses = {}
    index = 0
    while index < count:
        entry = table + SYMBOL * index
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


def place_debug_data(image, headers, path):
    """Points each debug directory entry's file offset at its data's RVA:
    ld wrote the offsets before the zeros left the file."""
    rva, size = headers.directory(image, DEBUG_DIRECTORY)
    if not size:
        return
    start = headers.file_offset(rva, path)
    for entry in range(start, start + size - size % DEBUG_DIRECTORY_ENTRY, DEBUG_DIRECTORY_ENTRY):
        (data,) = struct.unpack_from("<I", image, entry + 20)
        if data:
            struct.pack_into("<I", image, entry + 24, headers.file_offset(data, path))


def set_time_stamps(image, headers, seconds, path):
    struct.pack_into("<I", image, headers.time_stamp, seconds)
    rva, size = headers.directory(image, EXPORT_DIRECTORY)
    if size:
        struct.pack_into("<I", image, headers.file_offset(rva, path) + 4, seconds)
    rva, size = headers.directory(image, DEBUG_DIRECTORY)
    if size % DEBUG_DIRECTORY_ENTRY:
        raise ImageError(f"{path}: a debug directory of {size} bytes is no whole number of entries")
    if size:
        start = headers.file_offset(rva, path)
        for entry in range(start, start + size, DEBUG_DIRECTORY_ENTRY):
            struct.pack_into("<I", image, entry + 4, seconds)


def make_length_even(image, headers, path):
    """Adds a zero to the COFF string table that ends the file, when its
    length is odd."""
    if len(image) % 2 == 0:
        return
    table, count = struct.unpack_from("<II", image, headers.symbol_table)
    strings = table + SYMBOL * count
    if table == 0 or strings + 4 > len(image) or strings + struct.unpack_from("<I", image, strings)[0] != len(image):
        raise ImageError(f"{path} is of odd length and does not end with its COFF string table")
    image.append(0)
    struct.pack_into("<I", image, strings, len(image) - strings)


def set_pdb_signature(path, seconds):
    """Writes seconds as the signature of the PDB's info stream (its second
    field, after the version)."""
    pdb = bytearray(path.read_bytes())
    if pdb[:len(MSF_MAGIC)] != MSF_MAGIC:
        raise ImageError(f"{path} is not an MSF 7.00 file")
    block, _, _, directory_size, _, block_map = struct.unpack_from("<6I", pdb, len(MSF_MAGIC))
    directory_blocks = -(-directory_size // block)
    indices = struct.unpack_from(f"<{directory_blocks}I", pdb, block_map * block)
    directory = b"".join(pdb[index * block:(index + 1) * block] for index in indices)
    (streams,) = struct.unpack_from("<I", directory, 0)
    sizes = struct.unpack_from(f"<{streams}I", directory, 4)
    if streams <= PDB_INFO_STREAM or sizes[PDB_INFO_STREAM] < 8:
        raise ImageError(f"{path} has no PDB info stream")
    first = 4 + 4 * streams
    for size in sizes[:PDB_INFO_STREAM]:
        first += 4 * (-(-size // block) if size != 0xFFFFFFFF else 0)
    (info_block,) = struct.unpack_from("<I", directory, first)
    struct.pack_into("<I", pdb, info_block * block + 4, seconds)
    path.write_bytes(pdb)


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


def finish(path, seconds, pdb):
    image = bytearray(path.read_bytes())
    headers = Headers(image, path)
    addresses = symbol_addresses(image, headers)
    set_directories(image, headers, addresses, path)
    if UNSTORED_ZEROS in addresses:
        leave_zeros_unstored(image, headers, addresses[UNSTORED_ZEROS], path)
    place_debug_data(image, headers, path)
    if seconds is not None:
        set_time_stamps(image, headers, seconds, path)
    make_length_even(image, headers, path)
    # ld's checksum, or objcopy's, was of the image before these changes.
    if struct.unpack_from("<I", image, headers.checksum)[0] != 0:
        struct.pack_into("<I", image, headers.checksum, checksum(image, headers.checksum))
    path.write_bytes(image)
    if pdb is not None and seconds is not None:
        set_pdb_signature(pdb, seconds)


def copy_without_debug_directory(path, copy):
    image = bytearray(path.read_bytes())
    headers = Headers(image, path)
    if DEBUG_DIRECTORY < headers.directory_count:
        struct.pack_into("<II", image, headers.directories + 8 * DEBUG_DIRECTORY, 0, 0)
    copy.write_bytes(image)


def main(argv):
    answer_help_and_version(argv, __doc__)
    arguments = argv[1:]
    try:
        if arguments[:1] == ["--without-debug-directory"] and len(arguments) == 3:
            copy_without_debug_directory(Path(arguments[1]), Path(arguments[2]))
            return
        seconds = pdb = None
        while len(arguments) > 1 and arguments[0] in ("--time-stamp", "--pdb"):
            option, value, arguments = arguments[0], arguments[1], arguments[2:]
            if option == "--pdb":
                pdb = Path(value)
            elif value.isdigit() and int(value) < 1 << 32:
                seconds = int(value)
            else:
                raise ImageError(f"--time-stamp takes seconds since 1970 that fit 32 bits, not {value}")
        if len(arguments) != 1:
            sys.exit(__doc__)
        finish(Path(arguments[0]), seconds, pdb)
    except ImageError as error:
        sys.exit(f"finish_image: {error}")


if __name__ == "__main__":
    main(sys.argv)
