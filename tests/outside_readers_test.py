#!/usr/bin/env python3
"""kvx_manager.dll as tools other than the project's read it: LLVM's
llvm-readobj (the debug directory and the headers), llvm-pdbutil (the
PDB's GUID and age) and osslsigncode (its verdict on the PE checksum),
against the commit's time as git gave it.

    outside_readers_test.py COMMIT_TIME PDB DLL...

Each DLL (the tested one and the shipped copy) must name PDB in one
CodeView record by PDB's own GUID and age, carry COMMIT_TIME in its COFF
header and its debug directory, and have a checksum that osslsigncode
finds right.
"""

import re
import subprocess
import sys
import unittest
import uuid
from pathlib import Path

sys.dont_write_bytecode = True

COMMIT_TIME, PDB, DLLS = None, None, []


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def field(text, name):
    """The values of "name: value" lines, in order."""
    return re.findall(rf"^\s*{name}: (.*)$", text, re.MULTILINE)


def time_stamp(value):
    """llvm-readobj's "1970-01-01 00:00:00 (0x0)": the number in brackets."""
    found = re.search(r"\(0x([0-9A-Fa-f]+)\)$", value)
    return int(found.group(1), 16) if found else None


def stored_checksum(dll):
    """The optional header's CheckSum (at 64 in it, after the 4-byte PE
    signature and the 20-byte COFF header), which llvm-readobj leaves out."""
    image = dll.read_bytes()
    at = int.from_bytes(image[0x3C:0x40], "little") + 4 + 20 + 64
    return int.from_bytes(image[at:at + 4], "little")


class DebugDirectory(unittest.TestCase):
    def test_names_the_pdb_by_its_guid_and_age(self):
        status, summary = run("llvm-pdbutil", "dump", "-summary", str(PDB))
        self.assertEqual(status, 0, summary)
        (guid,) = field(summary, "GUID")
        (age,) = field(summary, "Age")
        # The PDB's GUID as a GUID is written, the record's as its 16 bytes lie.
        pdb_bytes = uuid.UUID(guid.strip("{}")).bytes_le
        for dll in DLLS:
            with self.subTest(dll=dll.name, folder=dll.parent.name):
                status, text = run("llvm-readobj", "--coff-debug-directory", str(dll))
                self.assertEqual(status, 0, text)
                self.assertEqual(field(text, "Type"), ["CodeView (0x2)"], text)
                self.assertEqual(field(text, "PDBSignature"), ["0x53445352"], text)
                (record_guid,) = field(text, "PDBGUID")
                self.assertEqual(bytes.fromhex(record_guid.strip("()")), pdb_bytes)
                self.assertEqual(field(text, "PDBAge"), [age])
                self.assertEqual(field(text, "PDBFileName"), [PDB.name])

    def test_time_stamps_are_the_commits(self):
        for dll in DLLS:
            with self.subTest(dll=dll.name, folder=dll.parent.name):
                status, text = run("llvm-readobj", "--file-headers", "--coff-debug-directory", str(dll))
                self.assertEqual(status, 0, text)
                stamps = [time_stamp(value) for value in field(text, "TimeDateStamp")]
                # The COFF header's, then the debug entry's.
                self.assertEqual(stamps, [COMMIT_TIME, COMMIT_TIME], text)


class Checksum(unittest.TestCase):
    def test_osslsigncode_finds_the_stored_checksum_right(self):
        for dll in DLLS:
            with self.subTest(dll=dll.name, folder=dll.parent.name):
                # It exits 1 for want of a signature; the checksum's verdict
                # is in its text: one "PE checksum" line when the stored one
                # is what it sums, "Current" and "Calculated" lines otherwise.
                _, verdict = run("osslsigncode", "verify", "-in", str(dll))
                self.assertNotIn("invalid PE checksum", verdict)
                agreed = re.findall(r"^PE checksum\s*: ([0-9A-F]+)$", verdict, re.MULTILINE)
                self.assertEqual(agreed, [f"{stored_checksum(dll):08X}"], verdict)
                self.assertEqual(dll.stat().st_size % 2, 0)


if __name__ == "__main__":
    if len(sys.argv) < 4 or not sys.argv[1].isdigit():
        sys.exit(__doc__)
    COMMIT_TIME, PDB, DLLS = int(sys.argv[1]), Path(sys.argv[2]), [Path(p) for p in sys.argv[3:]]
    unittest.main(argv=sys.argv[:1], verbosity=2)
