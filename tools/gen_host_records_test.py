#!/usr/bin/env python3
"""The shared records' generator on small data files: the faults it names
with their file and line, and the header it makes of a small one."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
sys.dont_write_bytecode = True
from script_options import answer_help_and_version  # noqa: E402
from gen_host_records import RecordsError, parse_records, write_header  # noqa: E402

# A value from another, a settings entry of one section and one of a
# register's, a record with the host's bytes around its members and an odd
# size, an open record, and an entry read into a record.
SMALL = """\
value Start char 0x01      # begins
value Room size 16
value TextRoom size Room - 3
setting Flag  Box   Ask    # asked once
setting Entry Reg%d Entry
record Link 7 Link
    2    int16    value    # the plug-in's
    4    char[2]  text
record Buffer open Buffer
    4    char[5]  text
    9    char[]   rest
record Read 8
    0    int16    first    Entry 2
    2    char[4]  second   Entry 1
    6    int16    third
"""

SMALL_HEADER = """\
inline constexpr char Start = 0x01;  // begins
inline constexpr size_t Room = 16;
inline constexpr size_t TextRoom = Room - 3;

// The settings entry Flag: section "Box", key "Ask": asked once.
inline constexpr char FlagSection[] = "Box";
inline constexpr char FlagKey[] = "Ask";

// The settings entry Entry: section "Reg" and the register's number, key "Entry".
inline constexpr char EntrySection[] = "Reg%d";
inline constexpr char EntrySectionPrefix[] = "Reg";
inline constexpr char EntryKey[] = "Entry";

// Link.
inline constexpr size_t LinkSize = 7;
inline constexpr size_t LinkValueOffset = 2;  // int16_t: the plug-in's
inline constexpr size_t LinkTextOffset = 4;  // a text
#pragma pack(push, 1)
struct Link {
    unsigned char hostAt0[2];
    int16_t value;  // the plug-in's
    char text[2];
    unsigned char hostAt6[1];
};
#pragma pack(pop)
static_assert(offsetof(Link, value) == LinkValueOffset);
static_assert(offsetof(Link, text) == LinkTextOffset);
static_assert(sizeof(Link) == LinkSize);

// Buffer; its end is the host's.
inline constexpr size_t BufferTextOffset = 4;  // a text
inline constexpr size_t BufferTextRoom = 4;
inline constexpr size_t BufferRestOffset = 9;  // a text

// Read.
struct Read {
    int16_t first;
    char second[4];
    int16_t third;
};
static_assert(offsetof(Read, first) == 0);
static_assert(offsetof(Read, second) == 2);
static_assert(offsetof(Read, third) == 6);
static_assert(sizeof(Read) == 8);

// The settings entry Entry, read into Read: each field a 16-bit
// number ("%d") or a text ("%s"), in this order; each text's room in
// characters before its NUL.
inline constexpr int EntryFields = 2;
inline constexpr char EntryFormat[] = "%s,%d";
struct EntryText {
    int field;  // from 1
    size_t room;
};
inline constexpr EntryText EntryTexts[] = {{1, 3}};
"""


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def header(self, text):
        source = self.folder / "records.txt"
        source.write_text(text)
        return write_header("records.txt", *parse_records(source))

    def test_faults_are_named_with_their_file_and_line(self):
        cases = [
            ("a member that overlaps the one before", "record R 8\n    0 int32 a\n    2 int16 b\n",
             ":3: b at 2 overlaps a, which ends at 4"),
            ("a member past the record's end", "record R 4\n    2 char[3] a\n",
             ":2: a ends at 5, past R's 4 bytes"),
            ("an address in a view", "record R 8\n    0 address a\n",
             ":2: an address is 32 bits on the host's side only"),
            ("a member after one that runs on", "record R open R\n    0 char[] a\n    8 int16 b\n",
             ":3: R.a runs on to the end"),
            ("a char beyond ASCII", "value V char 0x80\n", ":1: V is 128, outside char's 0 to 127"),
            ("a value of a name not above", "value V size W + 1\nvalue W size 2\n", ":1: W is no value above"),
            ("terms joined by neither + nor -", "value V size 3 * 2\n", ":1: '*' is not + or -"),
            ("terms joined by + and - at once", "value V size 3 +- 2\n", ":1: '+-' is not + or -"),
            ("terms joined by - and + at once", "value V size 3 -+ 2\n", ":1: '-+' is not + or -"),
            ("a name given twice", "value V size 1\nrecord V 2\n", ":2: V is named twice"),
            ("an offset's name that a value has", "value LinkTextOffset size 1\nrecord L 4 Link\n    0 char[4] text\n",
             ":3: LinkTextOffset is named twice"),
            ("a member before any record", "    0 int16 a\n", ":1: a member before any record"),
            ("an unknown word", "\n# a comment\nstruct R 2\n", ":3: unknown word 'struct'"),
            ("a number that is not one", "record R 0x1G\n", ":1: '0x1G' is not a number"),
            ("an open record without a prefix", "record R open\n", ":1: open record R names nothing"),
            ("an entry with a gap in its fields", "setting E S K\nrecord R 4\n    0 int16 a E 1\n    2 int16 b E 3\n",
             ": E has 2 fields but no field 2"),
            ("an entry's field read twice", "setting E S K\nrecord R 4\n    0 int16 a E 1\n    2 int16 b E 1\n",
             ": E field 1 goes into a and b"),
            ("an entry read that is no setting", "record R 2\n    0 int16 a E 1\n", ":2: E is no setting above"),
            ("a register's number inside a section", "setting E S%dT K\n", ":1: section 'S%dT' is not letters"),
            ("a key with a blank's stand-in", "setting E S K=\n", ":1: key 'K=' is not letters"),
            ("one entry named twice", "setting E S K\nsetting F S K\n", ":2: S/K is given twice"),
            ("a setting's name that a value has", "value ESection size 1\nsetting E S K\n",
             ":2: ESection is named twice"),
        ]
        for name, text, fault in cases:
            with self.subTest(name):
                with self.assertRaises(RecordsError) as raised:
                    self.header(text)
                self.assertIn("records.txt" + fault, str(raised.exception))

    def test_a_small_file_makes_its_values_offsets_views_and_entry(self):
        lines = self.header(SMALL)
        cxx = "\n".join(lines[lines.index("#ifdef __cplusplus") + 2:lines.index("#else") - 1]) + "\n"
        self.assertEqual(cxx, SMALL_HEADER)
        c = lines[lines.index("#else") + 2:lines.index("#endif") - 1]
        self.assertEqual(c, ["#define Start ((char)(0x01))  // begins", "#define Room ((size_t)(16))",
                             "#define TextRoom ((size_t)(Room - 3))"])

    def test_the_header_compiles_as_cxx_and_c_with_its_layouts_holding(self):
        (self.folder / "records.h").write_text("\n".join(self.header(SMALL)) + "\n")
        unit = self.folder / "unit.c"
        unit.write_text('#include "records.h"\n')
        for compiler, language, standard in (("c++", "c++", "-std=c++20"), ("cc", "c", "-std=c11")):
            if shutil.which(compiler) is None:
                self.skipTest(f"no {compiler}")
            with self.subTest(language):
                built = subprocess.run([compiler, "-x", language, standard, "-Wall", "-Wextra", "-Wpedantic",
                                        "-Werror", "-fsyntax-only", str(unit)], capture_output=True, text=True)
                self.assertEqual(built.returncode, 0, built.stderr)


if __name__ == "__main__":
    answer_help_and_version(sys.argv, __doc__)
    unittest.main()
