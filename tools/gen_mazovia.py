#!/usr/bin/env python3
"""Makes the Mazovia letters' header from their data file.

    gen_mazovia.py LETTERS.txt OUT.h

OUT.h, written only when its text changes, holds MazoviaLetters: for each
letter its code point, its UTF-8 form, its Mazovia and Windows-1250 bytes
and its upper-case partner (itself for a capital), in the order of the
list.
"""

import sys
from pathlib import Path

sys.dont_write_bytecode = True
from generated_file import header_opening, write_if_changed  # noqa: E402
from script_options import answer_help_and_version  # noqa: E402

GENERATOR = "tools/gen_mazovia.py"


class ListError(Exception):
    pass


def high_byte(word):
    value = int(word, 16)
    if not word.lower().startswith("0x") or not 0x80 <= value <= 0xFF:
        raise ListError(f"'{word}' is not a byte from 0x80 to 0xFF")
    return value


def parse_letters(path):
    """Answers [(letter, mazovia, windows1250, capital), ...]."""
    letters = []
    for number, raw in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        words = raw.split("#", 1)[0].split()
        if not words:
            continue
        try:
            if len(words) != 4:
                raise ListError("a line holds a letter, two bytes and its upper case")
            letter, mazovia, windows1250, upper = words
            if len(letter) != 1 or ord(letter) < 0x80:
                raise ListError(f"'{letter}' is not one letter beyond ASCII")
            capital = letter if upper == "-" else upper
            if len(capital) != 1:
                raise ListError(f"'{upper}' is not one letter or -")
            letters.append((letter, high_byte(mazovia), high_byte(windows1250), capital))
        except (ListError, ValueError) as err:
            raise ListError(f"{path}:{number}: {err}") from None
    for column, name in ((0, "letter"), (1, "Mazovia byte"), (2, "Windows-1250 byte")):
        values = [entry[column] for entry in letters]
        if len(values) != len(set(values)):
            raise ListError(f"{path}: a {name} stands twice")
    capitals = {letter for letter, _, _, capital in letters if capital == letter}
    for letter, _, _, capital in letters:
        if capital not in capitals:
            raise ListError(f"{path}: {letter}'s upper case {capital} is not listed as a capital")
    return letters


def code_point(letter):
    return f"U'\\u{ord(letter):04X}'"


def utf8_literal(letter):
    return '"' + "".join(f"\\x{b:02X}" for b in letter.encode("utf-8")) + '"'


def write_header(out, source, letters):
    w = out.append
    out.extend(header_opening(GENERATOR, [source], [
        "The Polish letters of the Mazovia code page, the host's encoding. Bytes",
        "below 0x80 are ASCII; no other byte from 0x80 up is a letter."], separated=True))
    w("struct MazoviaLetter {")
    w("    char32_t character;")
    w("    const char *utf8;")
    w("    unsigned char mazovia;")
    w("    unsigned char windows1250;")
    w("    char32_t capital;  // the letter itself for a capital")
    w("};")
    w("")
    w("inline constexpr MazoviaLetter MazoviaLetters[] = {")
    for letter, mazovia, windows1250, capital in letters:
        w(f"    {{{code_point(letter)}, {utf8_literal(letter)}, 0x{mazovia:02X}, 0x{windows1250:02X}, "
          f"{code_point(capital)}}},  // {letter}")
    w("};")
    w("")


def main(argv):
    answer_help_and_version(argv, __doc__)
    if len(argv) != 3:
        sys.exit(__doc__)
    source, header_path = argv[1:]
    try:
        letters = parse_letters(source)
    except ListError as err:
        sys.exit(f"gen_mazovia: {err}")
    out = []
    write_header(out, source, letters)
    write_if_changed(header_path, out)


if __name__ == "__main__":
    main(sys.argv)
