#!/usr/bin/env python3
"""Makes the header of the records and bytes that the host and the plug-in
share, from their data file.

    gen_host_records.py RECORDS.txt OUT.h

RECORDS.txt (hostapi/host_records.txt) says what each line means. OUT.h
holds, in C++, the named values, each settings entry's section and key,
each record's named offsets and rooms, a
view of each record of known size (a struct of its exact layout, each
offset and its size checked with static_assert) and each settings entry's
fields (their count, the read's format, the texts' rooms); in C the named
values alone. It needs <stddef.h> and <stdint.h> only, so that the
plug-in, which links no runtime, takes it as the other programs do. OUT.h
is written only when its text changes.
"""

import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True
from generated_file import header_opening, write_if_changed  # noqa: E402
from script_options import answer_help_and_version  # noqa: E402

GENERATOR = "tools/gen_host_records.py"
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
# A settings section or key as the host's store names it.
SETTING_WORD = re.compile(r"[A-Za-z0-9_]+$")
# Where a section's name goes on with the register's number.
REGISTER = "%d"
TEXT = re.compile(r"char\[(\d*)\]$")
# C++ type, bytes, and the range of a value of the type.
SCALARS = {
    "int16": ("int16_t", 2, (-0x8000, 0x7FFF)),
    "int32": ("int32_t", 4, (-0x80000000, 0x7FFFFFFF)),
    "char": ("char", 1, (0, 0x7F)),
    "size": ("size_t", None, (0, 0xFFFFFFFF)),
    "address": (None, 4, None),
}

# How the offsets' comments name what lies there.
KINDS = {"address": "a 32-bit address", "text": "a text"}


class RecordsError(Exception):
    pass


class Value:
    def __init__(self, name, kind, expression, number, note):
        self.name, self.kind, self.expression, self.number, self.note = name, kind, expression, number, note


class Member:
    def __init__(self, offset, kind, room, name, entry, field, note):
        self.offset = offset
        self.kind = kind      # a SCALARS key, or "text"
        self.room = room      # a text's bytes with its NUL; None for char[]
        self.name = name
        self.entry = entry    # the settings entry it is read from, or None
        self.field = field
        self.note = note

    @property
    def width(self):
        return self.room if self.kind == "text" else SCALARS[self.kind][1]

    @property
    def alignment(self):
        return 1 if self.kind == "text" else self.width

    def declaration(self):
        if self.kind == "text":
            return f"char {self.name}[{self.room}];"
        return f"{SCALARS[self.kind][0]} {self.name};"


class Setting:
    def __init__(self, name, section, key, note):
        self.name, self.section, self.key, self.note = name, section, key, note

    @property
    def section_prefix(self):
        """The section's name before the register's number, or None for a
        section of one name."""
        return self.section[:-len(REGISTER)] if self.section.endswith(REGISTER) else None


class Record:
    def __init__(self, name, size, prefix, note):
        self.name, self.size, self.prefix, self.note = name, size, prefix, note
        self.members = []

    def constant(self, member, what):
        return f"{self.prefix}{member.name[0].upper()}{member.name[1:]}{what}"


def number_of(word):
    if not re.fullmatch(r"-?(0x[0-9A-Fa-f]+|[0-9]+)", word):
        raise RecordsError(f"'{word}' is not a number")
    return int(word, 0)


def checked_name(word, taken):
    if not NAME.match(word):
        raise RecordsError(f"'{word}' is not a name")
    if word in taken:
        raise RecordsError(f"{word} is named twice")
    taken.add(word)
    return word


def parse_value(words, values, names, note):
    if len(words) < 4:
        raise RecordsError("a value line is: value NAME TYPE VALUE")
    name = checked_name(words[1], names)
    kind = words[2]
    if kind not in SCALARS or kind == "address":
        raise RecordsError(f"a value is int16, int32, char or size, not '{kind}'")
    terms = words[3:]
    if len(terms) % 2 == 0:
        raise RecordsError("a value is terms joined by + or -")
    number = 0
    for at in range(0, len(terms), 2):
        if at > 0 and terms[at - 1] not in ("+", "-"):
            raise RecordsError(f"'{terms[at - 1]}' is not + or -")
        sign = 1 if at == 0 or terms[at - 1] == "+" else -1
        term = terms[at]
        if term in values:
            number += sign * values[term].number
        elif NAME.match(term):
            raise RecordsError(f"{term} is no value above")
        else:
            number += sign * number_of(term)
    low, high = SCALARS[kind][2]
    if not low <= number <= high:
        raise RecordsError(f"{name} is {number}, outside {kind}'s {low} to {high}")
    values[name] = Value(name, kind, " ".join(terms), number, note)


def parse_setting(words, settings, names, note):
    if len(words) != 4:
        raise RecordsError("a setting line is: setting ENTRY SECTION KEY")
    name = checked_name(words[1], names)
    section, key = words[2], words[3]
    prefix = section[:-len(REGISTER)] if section.endswith(REGISTER) else section
    if not SETTING_WORD.match(prefix):
        raise RecordsError(f"section '{section}' is not letters, digits and _, with %d only at the end")
    if not SETTING_WORD.match(key):
        raise RecordsError(f"key '{key}' is not letters, digits and _")
    if any(s.section == section and s.key == key for s in settings.values()):
        raise RecordsError(f"{section}/{key} is given twice")
    for made in ("Section", "SectionPrefix", "Key"):
        checked_name(name + made, names)
    settings[name] = Setting(name, section, key, note)


def parse_record(words, records, names, note):
    if len(words) not in (3, 4):
        raise RecordsError("a record line is: record NAME SIZE [PREFIX]")
    name = checked_name(words[1], names)
    size = None if words[2] == "open" else number_of(words[2])
    if size is not None and size <= 0:
        raise RecordsError(f"{name} has no bytes")
    prefix = words[3] if len(words) == 4 else None
    if prefix is not None and not NAME.match(prefix):
        raise RecordsError(f"'{prefix}' is not a name")
    if size is None and prefix is None:
        raise RecordsError(f"open record {name} names nothing without a PREFIX")
    if prefix is not None and size is not None:
        checked_name(f"{name}Size", names)
    records.append(Record(name, size, prefix, note))


def parse_member(words, record, settings, names, note):
    if record is None:
        raise RecordsError("a member before any record")
    if len(words) not in (3, 5):
        raise RecordsError("a member line is: OFFSET TYPE MEMBER [ENTRY FIELD]")
    offset = number_of(words[0])
    if offset < 0:
        raise RecordsError(f"{words[2]} lies before its record's start")
    kind, room = words[1], None
    text = TEXT.match(kind)
    if text:
        kind, room = "text", int(text.group(1)) if text.group(1) else None
        if room == 0:
            raise RecordsError("a text of no bytes")
    elif kind not in SCALARS or kind == "size":
        raise RecordsError(f"a member is int16, int32, char, address or char[N], not '{kind}'")
    if kind == "address" and record.size is not None:
        raise RecordsError("an address is 32 bits on the host's side only: a member of an open record")
    if kind == "text" and room is None and record.size is not None:
        raise RecordsError("char[] runs on to the host's end: a member of an open record")
    if not NAME.match(words[2]):
        raise RecordsError(f"'{words[2]}' is not a name")
    if any(m.name == words[2] for m in record.members):
        raise RecordsError(f"{record.name} has {words[2]} twice")
    entry = field = None
    if len(words) == 5:
        entry, field = words[3], number_of(words[4])
        if entry not in settings:
            raise RecordsError(f"{entry} is no setting above")
        if kind not in ("int16", "text"):
            raise RecordsError("an entry's field goes into an int16 or a text")
    if record.members:
        last = record.members[-1]
        if last.width is None:
            raise RecordsError(f"{record.name}.{last.name} runs on to the end: nothing may follow it")
        if offset < last.offset + last.width:
            raise RecordsError(f"{words[2]} at {offset} overlaps {last.name}, which ends at {last.offset + last.width}")
    member = Member(offset, kind, room, words[2], entry, field, note)
    if record.size is not None and offset + member.width > record.size:
        raise RecordsError(f"{member.name} ends at {offset + member.width}, past {record.name}'s {record.size} bytes")
    if record.prefix is not None:
        checked_name(record.constant(member, "Offset"), names)
        if record.size is None and kind == "text" and room is not None:
            checked_name(record.constant(member, "Room"), names)
    record.members.append(member)


def parse_records(path):
    """Answers the values, the settings entries and the records in the order
    of the file, and the settings entries that the records are read from."""
    values, settings, records, names = {}, {}, [], set()
    record = None
    for number, raw in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        body, _, note = raw.partition("#")
        words = body.split()
        if not words:
            continue
        note = note.strip()
        try:
            if words[0] == "value":
                parse_value(words, values, names, note)
                record = None
            elif words[0] == "setting":
                parse_setting(words, settings, names, note)
                record = None
            elif words[0] == "record":
                parse_record(words, records, names, note)
                record = records[-1]
            elif raw[0].isspace():
                parse_member(words, record, settings, names, note)
            else:
                raise RecordsError(f"unknown word '{words[0]}' (value, setting, record, or an indented member)")
        except RecordsError as err:
            raise RecordsError(f"{path}:{number}: {err}") from None
    return list(values.values()), list(settings.values()), records, entries(path, records)


def entries(path, records):
    """Answers {entry: (record, [member by field])}, each entry's fields
    numbered 1 to N without a gap, all in one record."""
    found = {}
    for record in records:
        for member in record.members:
            if member.entry is None:
                continue
            held, fields = found.setdefault(member.entry, (record, {}))
            if held is not record:
                raise RecordsError(f"{path}: entry {member.entry} is read into {held.name} and {record.name}")
            if member.field in fields:
                raise RecordsError(f"{path}: {member.entry} field {member.field} goes into "
                                   f"{fields[member.field].name} and {member.name}")
            fields[member.field] = member
    for entry, (record, fields) in found.items():
        missing = sorted(set(range(1, len(fields) + 1)) - set(fields))
        if missing:
            raise RecordsError(f"{path}: {entry} has {len(fields)} fields but no field {missing[0]}")
    return {entry: (record, [fields[f] for f in sorted(fields)]) for entry, (record, fields) in found.items()}


def trailing(note):
    return f"  // {note}" if note else ""


def write_values(w, values):
    for value in values:
        w(f"inline constexpr {SCALARS[value.kind][0]} {value.name} = {value.expression};{trailing(value.note)}")


def record_comment(record):
    note = f", {record.note}" if record.note else ""
    end = "; its end is the host's" if record.size is None else ""
    return f"// {record.name}{note}{end}."


def write_offsets(w, record):
    w(record_comment(record))
    if record.size is not None:
        w(f"inline constexpr size_t {record.name}Size = {record.size};")
    for member in record.members:
        kind = KINDS[member.kind] if member.kind in KINDS else SCALARS[member.kind][0]
        w(f"inline constexpr size_t {record.constant(member, 'Offset')} = {member.offset};  // {kind}"
          f"{': ' + member.note if member.note else ''}")
        if record.size is None and member.kind == "text" and member.room is not None:
            w(f"inline constexpr size_t {record.constant(member, 'Room')} = {member.room - 1};")


def write_view(w, record):
    """The struct, packed where the members' natural alignment would move
    one or pad the end; the bytes between the members that the compiler
    would not leave there itself are the host's."""
    alignment = max([m.alignment for m in record.members] + [1])
    packed = record.size % alignment != 0 or any(m.offset % m.alignment for m in record.members)

    def natural(at, alignment):
        return at if packed else -(-at // alignment) * alignment

    fields, at = [], 0
    for member in record.members:
        if member.offset > natural(at, member.alignment):
            fields.append(f"unsigned char hostAt{at}[{member.offset - at}];")
        fields.append(member.declaration() + trailing(member.note))
        at = member.offset + member.width
    if record.size > natural(at, alignment):
        fields.append(f"unsigned char hostAt{at}[{record.size - at}];")
    if record.prefix is None:
        w(record_comment(record))
    if packed:
        w("#pragma pack(push, 1)")
    w(f"struct {record.name} {{")
    for field in fields:
        w(f"    {field}")
    w("};")
    if packed:
        w("#pragma pack(pop)")
    for member in record.members:
        offset = record.constant(member, "Offset") if record.prefix else member.offset
        w(f"static_assert(offsetof({record.name}, {member.name}) == {offset});")
    size = f"{record.name}Size" if record.prefix else record.size
    w(f"static_assert(sizeof({record.name}) == {size});")


def write_setting(w, setting):
    where = f'"{setting.section_prefix}" and the register\'s number' if setting.section_prefix is not None \
        else f'"{setting.section}"'
    w(f"// The settings entry {setting.name}: section {where}, key \"{setting.key}\"{trailing_clause(setting.note)}.")
    w(f'inline constexpr char {setting.name}Section[] = "{setting.section}";')
    if setting.section_prefix is not None:
        w(f'inline constexpr char {setting.name}SectionPrefix[] = "{setting.section_prefix}";')
    w(f'inline constexpr char {setting.name}Key[] = "{setting.key}";')


def trailing_clause(note):
    return f": {note}" if note else ""


def write_entry(w, entry, record, fields):
    conversions = ",".join("%d" if m.kind == "int16" else "%s" for m in fields)
    w(f"// The settings entry {entry}, read into {record.name}: each field a 16-bit")
    w("// number (\"%d\") or a text (\"%s\"), in this order; each text's room in")
    w("// characters before its NUL.")
    w(f"inline constexpr int {entry}Fields = {len(fields)};")
    w(f'inline constexpr char {entry}Format[] = "{conversions}";')
    w(f"struct {entry}Text {{")
    w("    int field;  // from 1")
    w("    size_t room;")
    w("};")
    texts = ", ".join(f"{{{m.field}, {m.room - 1}}}" for m in fields if m.kind == "text")
    w(f"inline constexpr {entry}Text {entry}Texts[] = {{{texts}}};")


def write_header(source, values, settings, records, read_entries):
    out = []
    w = out.append
    out.extend(header_opening(GENERATOR, [source], [
        "The records and bytes that the host and the plug-in share: in C++ the",
        "values, the records' offsets and views, the settings entries' fields;",
        "in C the values alone."], ["<stddef.h>", "<stdint.h>"], separated=True))
    w("#ifdef __cplusplus")
    w("")
    write_values(w, values)
    for setting in settings:
        w("")
        write_setting(w, setting)
    for record in records:
        w("")
        if record.prefix is not None:
            write_offsets(w, record)
        if record.size is not None:
            write_view(w, record)
    for entry, (record, fields) in read_entries.items():
        w("")
        write_entry(w, entry, record, fields)
    w("")
    w("#else")
    w("")
    for value in values:
        w(f"#define {value.name} (({SCALARS[value.kind][0]})({value.expression})){trailing(value.note)}")
    w("")
    w("#endif")
    return out


def main(argv):
    answer_help_and_version(argv, __doc__)
    if len(argv) != 3:
        sys.exit(__doc__)
    source, header = argv[1:]
    try:
        values, settings, records, read_entries = parse_records(source)
    except RecordsError as err:
        sys.exit(f"gen_host_records: {err}")
    write_if_changed(header, write_header(source, values, settings, records, read_entries))


if __name__ == "__main__":
    main(sys.argv)
