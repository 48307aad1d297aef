/*
 * Converts Mazovia bytes to UTF-8 one at a time: ASCII passes through, and higher bytes are looked
 * up in a table built at compile time from the shared letter list. The rendering decides what
 * becomes of control bytes and bytes without a letter.
 */
#include "devicesim/src/mazovia.hpp"

#include <array>
#include <cstdio>

#include "hostapi/mazovia_letters.h"

namespace devicesim {
namespace {

// Indexed by byte - 0x80; empty where the byte has no meaning.
constexpr std::array<std::string_view, 128> kHighHalf = [] {
    // An entry below 0x80 would index outside the table, which a constant expression turns into a
    // compile error.
    std::array<std::string_view, 128> table{};
    for (const MazoviaLetter& letter : MazoviaLetters) {
        table[letter.mazovia - 0x80] = letter.utf8;
    }
    return table;
}();

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void append_escaped(std::string& out, unsigned char byte)
{
    // Four characters, as in \x07, and the terminating null.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
}

}  // namespace

std::string mazovia_to_utf8(std::string_view bytes, Rendering rendering)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            // Display turns byte 0x0A into the four characters \x0A; File keeps the line break
            // itself.
            const bool control = byte < 0x20 || byte == 0x7F;
            if (control && rendering == Rendering::Display) {
                append_escaped(out, byte);
            } else {
                out.push_back(c);
            }
        } else if (const std::string_view letter = kHighHalf[byte - 0x80]; !letter.empty()) {
            out += letter;
        } else if (rendering == Rendering::Display) {
            append_escaped(out, byte);
        } else {
            out += kReplacement;
        }
    }
    return out;
}

}  // namespace devicesim
