// The Polish letters of the Mazovia code page, the host's encoding: each
// small letter beside its capital, with its Windows-1250 byte and its
// character. Bytes below 0x80 are ASCII; no other byte from 0x80 up is a
// letter here.
#pragma once

struct MazoviaLetter {
    unsigned char mazovia;
    unsigned char windows1250;
    char32_t character;
};

struct MazoviaLetterPair {
    MazoviaLetter small, capital;
};

inline constexpr MazoviaLetterPair MazoviaLetters[] = {
    {{0x86, 0xB9, U'ą'}, {0x8F, 0xA5, U'Ą'}},
    {{0x8D, 0xE6, U'ć'}, {0x95, 0xC6, U'Ć'}},
    {{0x91, 0xEA, U'ę'}, {0x90, 0xCA, U'Ę'}},
    {{0x92, 0xB3, U'ł'}, {0x9C, 0xA3, U'Ł'}},
    {{0xA4, 0xF1, U'ń'}, {0xA5, 0xD1, U'Ń'}},
    {{0xA2, 0xF3, U'ó'}, {0xA3, 0xD3, U'Ó'}},
    {{0x9E, 0x9C, U'ś'}, {0x98, 0x8C, U'Ś'}},
    {{0xA6, 0x9F, U'ź'}, {0xA0, 0x8F, U'Ź'}},
    {{0xA7, 0xBF, U'ż'}, {0xA1, 0xAF, U'Ż'}},
};
