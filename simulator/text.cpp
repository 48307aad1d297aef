#include "simulator/text.h"

#include <utf8cpp/utf8.h>

#include <cstdio>

#include "hostapi/mazovia_letters.h"

namespace {

const MazoviaLetter *LetterOf(char32_t character) {
    for (const MazoviaLetter &letter : MazoviaLetters)
        if (letter.character == character) return &letter;
    return nullptr;
}

const MazoviaLetter *LetterOfByte(unsigned char byte, unsigned char MazoviaLetter::*codePage) {
    for (const MazoviaLetter &letter : MazoviaLetters)
        if (letter.*codePage == byte) return &letter;
    return nullptr;
}

// The Polish letters in UTF-8, line feeds as they are, other control bytes
// and bytes with no meaning as \xNN.
std::string Show(std::string_view text, unsigned char MazoviaLetter::*codePage) {
    std::string shown;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        const MazoviaLetter *letter = LetterOfByte(byte, codePage);
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            shown += c;
        } else if (letter != nullptr) {
            shown += letter->utf8;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

}  // namespace

bool Utf8ToMazovia(std::string_view utf8, std::string &mazovia, std::string &error) {
    mazovia.clear();
    // utfcpp refuses overlong forms, surrogates and values past U+10FFFF too.
    auto invalid = utf8::find_invalid(utf8.begin(), utf8.end());
    if (invalid != utf8.end()) {
        error = "invalid UTF-8 at byte " + std::to_string(invalid - utf8.begin() + 1);
        return false;
    }
    for (auto at = utf8.begin(); at != utf8.end();) {
        auto start = at;
        char32_t character = utf8::unchecked::next(at);
        const MazoviaLetter *letter = character < 0x80 ? nullptr : LetterOf(character);
        if (character >= 0x80 && letter == nullptr) {
            error = "'" + std::string(start, at) + "' has no Mazovia form";
            mazovia.clear();
            return false;
        }
        mazovia += letter != nullptr ? static_cast<char>(letter->mazovia) : static_cast<char>(character);
    }
    return true;
}

std::string ShowMazovia(std::string_view mazovia) { return Show(mazovia, &MazoviaLetter::mazovia); }

std::string ShowWindows1250(std::string_view windows1250) { return Show(windows1250, &MazoviaLetter::windows1250); }

std::string Hex(std::string_view bytes) {
    std::string hex;
    for (char c : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        if (!hex.empty()) hex += ' ';
        hex += two;
    }
    return hex;
}

std::string Excerpt(std::string_view utf8) {
    constexpr std::size_t Whole = 64, Shown = 40;
    if (utf8.size() <= Whole) return std::string(utf8);
    std::size_t cut = Shown;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    return std::string(utf8.substr(0, cut)) + "... (" + std::to_string(utf8.size()) + " bytes)";
}
