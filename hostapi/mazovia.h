// The host's encoding, the Mazovia code page, for every program that meets
// it: the plug-in, the simulated host, tarvik-sim and device-sim. Header-only
// and freestanding (it calls nothing of a runtime or of a system), built on
// the Polish letters of hostapi/mazovia.txt; outside them, bytes below 0x80
// are ASCII and no byte from 0x80 up has a meaning.
//
// The plug-in's texts are written in UTF-8 in the source and converted while
// compiling:
//
//     constexpr auto &notice = Mazovia<"Zainstalowano wtyczkę: %s">;
//
// gives a std::array of the Mazovia bytes with their NUL. A text that is not
// UTF-8, or a character that Mazovia cannot hold, stops the compilation.
#pragma once
#include <array>
#include <cstddef>

#include "hostapi/mazovia_letters.h"

// The two code pages of the host's texts: its own, and the one of its users'
// Windows, which a system function takes.
enum class HostCodePage { Mazovia, Windows1250 };

namespace mazovia_detail {

// Each high byte's letter in a code page, by byte - 0x80; null where none.
template <unsigned char MazoviaLetter::*Page>
inline constexpr std::array<const MazoviaLetter *, 128> LettersByByte = [] {
    std::array<const MazoviaLetter *, 128> letters{};
    for (const MazoviaLetter &letter : MazoviaLetters) letters[letter.*Page - 0x80] = &letter;
    return letters;
}();

}  // namespace mazovia_detail

// The Polish letter that byte stands for in page; null for any other byte.
constexpr const MazoviaLetter *LetterOfByte(unsigned char byte, HostCodePage page) {
    if (byte < 0x80) return nullptr;
    return page == HostCodePage::Mazovia ? mazovia_detail::LettersByByte<&MazoviaLetter::mazovia>[byte - 0x80]
                                         : mazovia_detail::LettersByByte<&MazoviaLetter::windows1250>[byte - 0x80];
}

// The Polish letter of a code point; null for any other.
constexpr const MazoviaLetter *LetterOfCharacter(char32_t character) {
    for (const MazoviaLetter &letter : MazoviaLetters)
        if (letter.character == character) return &letter;
    return nullptr;
}

// A Mazovia byte in Windows-1250: a Polish letter's byte there, any other
// byte kept.
constexpr unsigned char MazoviaToWindows1250(unsigned char byte) {
    const MazoviaLetter *letter = LetterOfByte(byte, HostCodePage::Mazovia);
    return letter != nullptr ? letter->windows1250 : byte;
}

// Each Mazovia byte's capital: ASCII and the Polish letters turned, every
// other byte kept.
inline constexpr std::array<unsigned char, 256> MazoviaCapitals = [] {
    std::array<unsigned char, 256> capitals{};
    for (int byte = 0; byte < 256; ++byte)
        capitals[byte] = static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
    for (const MazoviaLetter &letter : MazoviaLetters)
        capitals[letter.mazovia] = LetterOfCharacter(letter.capital)->mazovia;
    return capitals;
}();

// One character of a UTF-8 text: its code point and its bytes' count, which
// is 0 where no well-formed character starts (a lone continuation byte, a
// sequence cut short, an overlong form, a surrogate, a value past U+10FFFF).
struct Utf8Character {
    char32_t code;
    std::size_t length;
};

// The character at the start of the left bytes at text (left at least 1).
constexpr Utf8Character NextUtf8Character(const char *text, std::size_t left) {
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    // 0xC0 and 0xC1 start only overlong forms, 0xF5 up only values past U+10FFFF.
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || length > left) return {0, 0};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto continuation = static_cast<unsigned char>(text[i]);
        if ((continuation & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (continuation & 0x3F);
    }
    constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {0, 0};
    return {code, length};
}

// Where the first byte lies at which no well-formed character starts; length
// when the whole text is UTF-8.
constexpr std::size_t FindInvalidUtf8(const char *text, std::size_t length) {
    std::size_t at = 0;
    for (std::size_t step; at < length; at += step)
        if ((step = NextUtf8Character(text + at, length - at).length) == 0) break;
    return at;
}

// How a conversion from UTF-8 went: its bytes' count when whole, else where
// (a byte offset) it stopped and why, and how long the character there is.
// A text that is not UTF-8 is told so, wherever a character with no Mazovia
// form stands.
struct Utf8ToMazoviaResult {
    enum Fault { None, NotUtf8, NoMazoviaForm } fault;
    std::size_t count;   // the Mazovia bytes written, the whole text's when no fault
    std::size_t at;      // the faulty character's first byte
    std::size_t length;  // its bytes (0 for NotUtf8)
};

// Converts the length bytes of utf8 to Mazovia, one byte each character, into
// out (room for length bytes; none written when out is null, only counted).
// No NUL is added.
constexpr Utf8ToMazoviaResult Utf8ToMazovia(const char *utf8, std::size_t length, char *out) {
    std::size_t invalid = FindInvalidUtf8(utf8, length);
    if (invalid != length) return {Utf8ToMazoviaResult::NotUtf8, 0, invalid, 0};
    std::size_t count = 0;
    for (std::size_t at = 0; at < length; ++count) {
        Utf8Character next = NextUtf8Character(utf8 + at, length - at);
        unsigned char byte = static_cast<unsigned char>(next.code);
        if (next.code >= 0x80) {
            const MazoviaLetter *letter = LetterOfCharacter(next.code);
            if (letter == nullptr) return {Utf8ToMazoviaResult::NoMazoviaForm, count, at, next.length};
            byte = letter->mazovia;
        }
        if (out != nullptr) out[count] = static_cast<char>(byte);
        at += next.length;
    }
    return {Utf8ToMazoviaResult::None, count, length, 0};
}

// What a host text becomes in UTF-8, besides the Polish letters and printable
// ASCII, which are always themselves.
struct Utf8Form {
    bool escapeControls;   // a control byte (below 0x20, and 0x7F) as \xNN, else as it is
    bool keepLineFeeds;    // with escapeControls: a line feed as it is all the same
    bool escapeUnknowns;   // a byte from 0x80 up that is no letter as \xNN, else U+FFFD
};
// For a file: the text as it is, a byte that means nothing as U+FFFD.
inline constexpr Utf8Form Utf8ForFile{false, false, false};
// For a person watching: nothing invisible or meaningless slips by.
inline constexpr Utf8Form Utf8ForDisplay{true, false, true};
// The same, the lines of a longer text kept.
inline constexpr Utf8Form Utf8ForDisplayLines{true, true, true};

// Appends the bytes of a host text in page to out (anything with
// push_back(char), such as a std::string) in UTF-8, the way form says.
template <class Text>
constexpr void AppendUtf8(Text &out, const char *bytes, std::size_t length, HostCodePage page, Utf8Form form) {
    constexpr char Digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        bool control = byte < 0x20 || byte == 0x7F;
        const MazoviaLetter *letter = LetterOfByte(byte, page);
        const char *whole = nullptr;
        if (letter != nullptr)
            whole = letter->utf8;
        else if (byte >= 0x80 && !form.escapeUnknowns)
            whole = "\xEF\xBF\xBD";  // U+FFFD
        if (whole != nullptr) {
            for (; *whole != '\0'; ++whole) out.push_back(*whole);
        } else if (byte >= 0x80 || (control && form.escapeControls && !(byte == '\n' && form.keepLineFeeds))) {
            out.push_back('\\');
            out.push_back('x');
            out.push_back(Digits[byte >> 4]);
            out.push_back(Digits[byte & 0xF]);
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
}

// The UTF-8 of a host text (anything with data() and size()) as a Text.
template <class Text, class Bytes>
constexpr Text ToUtf8(const Bytes &bytes, HostCodePage page, Utf8Form form) {
    Text out;
    AppendUtf8(out, bytes.data(), bytes.size(), page, form);
    return out;
}

namespace mazovia_detail {

// Reached only for a text that Mazovia cannot hold. Neither is constexpr, so
// that the compilation stops at the call, which names the fault.
void NotUtf8();
void NoMazoviaForm();

template <std::size_t N> struct Utf8Literal {
    char bytes[N];
    constexpr Utf8Literal(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
    }
};

// The literal's Mazovia bytes, written when out is given, and their count,
// the NUL included.
template <std::size_t N> constexpr std::size_t Convert(const Utf8Literal<N> &text, char *out) {
    Utf8ToMazoviaResult result = Utf8ToMazovia(text.bytes, N - 1, out);
    if (result.fault == Utf8ToMazoviaResult::NotUtf8) NotUtf8();
    if (result.fault == Utf8ToMazoviaResult::NoMazoviaForm) NoMazoviaForm();
    if (out != nullptr) out[result.count] = '\0';
    return result.count + 1;
}

template <Utf8Literal Text> constexpr auto ToMazovia() {
    std::array<char, Convert(Text, nullptr)> bytes{};
    Convert(Text, bytes.data());
    return bytes;
}

}  // namespace mazovia_detail

template <mazovia_detail::Utf8Literal Text>
inline constexpr auto Mazovia = mazovia_detail::ToMazovia<Text>();
