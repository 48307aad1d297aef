#include "simulator/text.h"

#include <cstdio>

namespace {

struct Letter {
    char32_t code;
    unsigned char byte;
    const char *utf8;
};

constexpr Letter PolishLetters[] = {
    {U'ą', 0x86, "ą"}, {U'ć', 0x8D, "ć"}, {U'ę', 0x91, "ę"}, {U'ł', 0x92, "ł"}, {U'ń', 0xA4, "ń"},
    {U'ó', 0xA2, "ó"}, {U'ś', 0x9E, "ś"}, {U'ź', 0xA6, "ź"}, {U'ż', 0xA7, "ż"}, {U'Ą', 0x8F, "Ą"},
    {U'Ć', 0x95, "Ć"}, {U'Ę', 0x90, "Ę"}, {U'Ł', 0x9C, "Ł"}, {U'Ń', 0xA5, "Ń"}, {U'Ó', 0xA3, "Ó"},
    {U'Ś', 0x98, "Ś"}, {U'Ź', 0xA0, "Ź"}, {U'Ż', 0xA1, "Ż"},
};

// Decodes one UTF-8 sequence at text[at]; false for an invalid one
// (overlong forms, surrogates and values past U+10FFFF included).
bool DecodeUtf8(std::string_view text, std::size_t &at, char32_t &code) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
    return true;
}

}  // namespace

bool Utf8ToMazovia(std::string_view utf8, std::string &mazovia, std::string &error) {
    mazovia.clear();
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t start = at;
        char32_t code;
        if (!DecodeUtf8(utf8, at, code)) {
            char what[64];
            std::snprintf(what, sizeof what, "invalid UTF-8 at byte %d", static_cast<int>(start + 1));
            error = what;
            mazovia.clear();
            return false;
        }
        if (code < 0x80) {
            mazovia += static_cast<char>(code);
            continue;
        }
        const Letter *found = nullptr;
        for (const Letter &letter : PolishLetters)
            if (letter.code == code) found = &letter;
        if (found == nullptr) {
            error = "'" + std::string(utf8.substr(start, at - start)) + "' has no Mazovia form";
            mazovia.clear();
            return false;
        }
        mazovia += static_cast<char>(found->byte);
    }
    return true;
}

std::string ShowMazovia(std::string_view mazovia) {
    std::string shown;
    for (char c : mazovia) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            shown += c;
            continue;
        }
        const char *letter = nullptr;
        for (const Letter &l : PolishLetters)
            if (l.byte == byte) letter = l.utf8;
        if (letter != nullptr) {
            shown += letter;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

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
