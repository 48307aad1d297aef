// Texts in the host's own encoding, the Mazovia code page, written in UTF-8
// in the source and converted while compiling:
//
//     constexpr auto &notice = Mazovia<"Zainstalowano wtyczkę: %s">;
//
// gives a std::array of the Mazovia bytes with their NUL. A character that
// Mazovia cannot hold stops the compilation.
#pragma once
#include <array>
#include <cstddef>

#include "hostapi/mazovia_letters.h"

namespace mazovia_detail {

// Reached only for a text that Mazovia cannot hold. Neither is constexpr, so
// that the compilation stops at the call, which names the fault.
void NotAPolishLetterOrAscii();
void NoMazoviaForm();

template <std::size_t N> struct Utf8Literal {
    char bytes[N];
    constexpr Utf8Literal(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
    }
};

// Converts the UTF-8 text to Mazovia; writes the bytes when out is given and
// answers their count, the NUL included.
template <std::size_t N>
constexpr std::size_t Convert(const Utf8Literal<N> &text, char *out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < N;) {
        auto lead = static_cast<unsigned char>(text.bytes[i]);
        char32_t code;
        if (lead < 0x80) {
            code = lead;
            i += 1;
        } else if ((lead & 0xE0) == 0xC0 && i + 2 < N) {
            code = (char32_t(lead & 0x1F) << 6) | (text.bytes[i + 1] & 0x3F);
            i += 2;
        } else {
            NotAPolishLetterOrAscii();
            return 0;
        }
        unsigned char byte = 0;
        if (code < 0x80) {
            byte = static_cast<unsigned char>(code);
        } else {
            for (const MazoviaLetter &letter : MazoviaLetters)
                if (letter.character == code) byte = letter.mazovia;
            if (byte == 0) NoMazoviaForm();
        }
        if (out) out[n] = static_cast<char>(byte);
        ++n;
    }
    if (out) out[n] = '\0';
    return n + 1;
}

template <Utf8Literal Text> constexpr auto ToMazovia() {
    std::array<char, Convert(Text, nullptr)> bytes{};
    Convert(Text, bytes.data());
    return bytes;
}

}  // namespace mazovia_detail

template <mazovia_detail::Utf8Literal Text>
inline constexpr auto Mazovia = mazovia_detail::ToMazovia<Text>();
