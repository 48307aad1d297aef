// The Mazovia module against the code pages as written here by hand: each
// Polish letter's bytes, the UTF-8 checks, and the forms a host text takes in
// UTF-8 for a file and for a person.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hostapi/mazovia.h"

namespace {

// Checks the Mazovia conversions against a table of the eighteen Polish letters. The table drives
// the letter tests in both directions, and through IsLetter it also picks out the remaining bytes,
// which must pass unchanged, be marked or be escaped, depending on the conversion. Small helpers
// wrap the conversions so that tests compare whole strings. Malformed or unconvertible UTF-8 is
// checked separately, by the kind of fault and the place where it stands.
struct PolishLetter {
    const char *utf8;
    unsigned char mazovia, windows1250, capitalMazovia;
};

// The last column is again a Mazovia byte: ą is 0x86 and its capital 0x8F, the byte in the row of
// Ą. A capital's row repeats its own byte there.
const PolishLetter Letters[] = {
    {"ą", 0x86, 0xB9, 0x8F}, {"ć", 0x8D, 0xE6, 0x95}, {"ę", 0x91, 0xEA, 0x90}, {"ł", 0x92, 0xB3, 0x9C},
    {"ń", 0xA4, 0xF1, 0xA5}, {"ó", 0xA2, 0xF3, 0xA3}, {"ś", 0x9E, 0x9C, 0x98}, {"ź", 0xA6, 0x9F, 0xA0},
    {"ż", 0xA7, 0xBF, 0xA1}, {"Ą", 0x8F, 0xA5, 0x8F}, {"Ć", 0x95, 0xC6, 0x95}, {"Ę", 0x90, 0xCA, 0x90},
    {"Ł", 0x9C, 0xA3, 0x9C}, {"Ń", 0xA5, 0xD1, 0xA5}, {"Ó", 0xA3, 0xD3, 0xA3}, {"Ś", 0x98, 0x8C, 0x98},
    {"Ź", 0xA0, 0x8F, 0xA0}, {"Ż", 0xA1, 0xAF, 0xA1},
};

void PrintTo(const PolishLetter &letter, std::ostream *out) { *out << letter.utf8; }

std::string Byte(unsigned char byte) { return std::string(1, static_cast<char>(byte)); }

// The member pointer chooses the column, so the same search serves either code page.
bool IsLetter(unsigned char byte, unsigned char PolishLetter::*page) {
    for (const PolishLetter &letter : Letters)
        if (letter.*page == byte) return true;
    return false;
}

// Gives the same four characters that the display forms write for a byte, so it serves as expected
// text as well as in failure messages.
std::string Escaped(unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    return escaped;
}

std::string MazoviaOf(const std::string &utf8) {
    // The input's size is enough, as a Polish letter shrinks from two bytes to one and ASCII keeps
    // its length; the unused tail is cut off by the count.
    std::string out(utf8.size(), '\0');
    Utf8ToMazoviaResult result = Utf8ToMazovia(utf8.data(), utf8.size(), out.data());
    EXPECT_EQ(result.fault, Utf8ToMazoviaResult::None) << utf8;
    return out.substr(0, result.count);
}

std::string Utf8Of(const std::string &bytes, Utf8Form form, HostCodePage page = HostCodePage::Mazovia) {
    return ToUtf8<std::string>(bytes, page, form);
}

class EachPolishLetter : public testing::TestWithParam<PolishLetter> {};

TEST_P(EachPolishLetter, HasItsBytesInBothCodePagesAndItsCapital) {
    const PolishLetter &letter = GetParam();
    EXPECT_EQ(MazoviaOf(letter.utf8), Byte(letter.mazovia));
    // A letter reads the same in every form; the forms differ only for control bytes and bytes
    // without a meaning.
    for (Utf8Form form : {Utf8ForFile, Utf8ForDisplay, Utf8ForDisplayLines}) {
        EXPECT_EQ(Utf8Of(Byte(letter.mazovia), form), letter.utf8);
        EXPECT_EQ(Utf8Of(Byte(letter.windows1250), form, HostCodePage::Windows1250), letter.utf8);
    }
    EXPECT_EQ(MazoviaToWindows1250(letter.mazovia), letter.windows1250);
    EXPECT_EQ(MazoviaCapitals[letter.mazovia], letter.capitalMazovia);
}

// Test names may hold only letters, digits and underscores, so the backslash is dropped: 0x86
// gives "x86".
INSTANTIATE_TEST_SUITE_P(AllEighteen, EachPolishLetter, testing::ValuesIn(Letters),
                         [](const auto &info) { return "x" + Escaped(info.param.mazovia).substr(2); });

TEST(MazoviaBytes, OtherThanLettersStayInWindows1250AndCapitalsTurnOnlyAscii) {
    // An int counter, because an unsigned char would wrap from 255 to 0 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        if (IsLetter(b, &PolishLetter::mazovia)) continue;
        // The mapping is therefore not reversible: 0x86 becomes 0xB9, and 0xB9 stays 0xB9.
        EXPECT_EQ(MazoviaToWindows1250(b), b) << Escaped(b);
        EXPECT_EQ(MazoviaCapitals[b], byte >= 'a' && byte <= 'z' ? b - 'a' + 'A' : b) << Escaped(b);
    }
}

TEST(MazoviaToUtf8, KeepsAsciiInFilesAndMarksWhatHasNoMeaning) {
    std::string ascii;
    // Starts at the nul byte, so the text is built by length and not from a literal.
    for (int byte = 0; byte < 0x80; ++byte) ascii.push_back(static_cast<char>(byte));
    EXPECT_EQ(Utf8Of(ascii, Utf8ForFile), ascii);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        if (IsLetter(b, &PolishLetter::mazovia)) continue;
        // The neighbours show that exactly one byte is replaced and nothing beside it is
        // swallowed.
        std::string text = "a" + Byte(b) + "b";
        // The file form loses which byte it was, while the display forms below keep it readable:
        // 0xFF becomes the four characters \xFF.
        EXPECT_EQ(Utf8Of(text, Utf8ForFile), "a\uFFFDb") << Escaped(b);
        EXPECT_EQ(Utf8Of(text, Utf8ForDisplay), "a" + Escaped(b) + "b");
        EXPECT_EQ(Utf8Of(text, Utf8ForDisplayLines), "a" + Escaped(b) + "b");
    }
}

TEST(MazoviaToUtf8, ShowsControlBytesToAPersonTheLinesKeptWhereAsked) {
    EXPECT_EQ(Utf8Of("a\tb\r\n\x7F\x01", Utf8ForDisplay), "a\\x09b\\x0D\\x0A\\x7F\\x01");
    // Only the line feed survives as itself; the carriage return before it is still escaped, and
    // so is the tab.
    EXPECT_EQ(Utf8Of("a\tb\r\n\x7F\x01", Utf8ForDisplayLines), "a\\x09b\\x0D\n\\x7F\\x01");
    EXPECT_EQ(Utf8Of("Za\xA7\xA2\x92\x8D g\x91\x9E\x6C\x86 ja\xA6\xA4", Utf8ForDisplay), "Zażółć gęślą jaźń");
    EXPECT_EQ(Utf8Of("ZA\xA1\xA3\x9C\x95 G\x90\x98L\x8F JA\xA0\xA5", Utf8ForFile), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
    // Windows-1250 has letters where Mazovia has none, and none where it has.
    EXPECT_EQ(Utf8Of("\xB9\x86", Utf8ForDisplay, HostCodePage::Windows1250), "ą\\x86");
}

// For NotUtf8 the length is 0; for NoMazoviaForm it is the byte length of the character that has
// no equivalent. The position counts bytes, not characters.
struct FaultCase {
    const char *name;
    std::string utf8;
    Utf8ToMazoviaResult::Fault fault;
    std::size_t at, length;
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.name; }

class Utf8Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Utf8Faults, StopTheConversionWhereTheyStand) {
    const FaultCase &c = GetParam();
    std::string out(c.utf8.size(), '\0');
    Utf8ToMazoviaResult result = Utf8ToMazovia(c.utf8.data(), c.utf8.size(), out.data());
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_EQ(result.at, c.at);
    EXPECT_EQ(result.length, c.length);
}

// In "Grüß" the first unconvertible letter is reported, at byte 2 with length 2. Malformed input
// outranks it: with the euro sign in bytes 0 to 2, a space at 3 and 0xFF at 4, the fault is
// NotUtf8 at 4. Overlong forms, surrogates such as U+D800 and values from U+110000 up count as
// malformed.
INSTANTIATE_TEST_SUITE_P(
    Mazovia, Utf8Faults,
    testing::Values(FaultCase{"LoneContinuationByte", "ab\x80", Utf8ToMazoviaResult::NotUtf8, 2, 0},
                    FaultCase{"CutAtTheEnd", "ą\xC4", Utf8ToMazoviaResult::NotUtf8, 2, 0},
                    FaultCase{"ContinuationMissing", "\xE2\x82x", Utf8ToMazoviaResult::NotUtf8, 0, 0},
                    FaultCase{"OverlongTwoBytes", "a\xC0\x80", Utf8ToMazoviaResult::NotUtf8, 1, 0},
                    FaultCase{"OverlongThreeBytes", "\xE0\x80\xAF", Utf8ToMazoviaResult::NotUtf8, 0, 0},
                    FaultCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", Utf8ToMazoviaResult::NotUtf8, 0, 0},
                    FaultCase{"Surrogate", "x\xED\xA0\x80", Utf8ToMazoviaResult::NotUtf8, 1, 0},
                    FaultCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80", Utf8ToMazoviaResult::NotUtf8, 0, 0},
                    FaultCase{"LeadByteBeyondF4", "\xF5\x80\x80\x80", Utf8ToMazoviaResult::NotUtf8, 0, 0},
                    FaultCase{"NotUtf8AfterALetterMazoviaLacks", "\xE2\x82\xAC \xFF", Utf8ToMazoviaResult::NotUtf8,
                              4, 0},
                    FaultCase{"LetterMazoviaLacks", "Gr\xC3\xBC\xC3\x9F", Utf8ToMazoviaResult::NoMazoviaForm, 2, 2},
                    FaultCase{"ThreeByteCharacter", "a\xE2\x82\xAC", Utf8ToMazoviaResult::NoMazoviaForm, 1, 3},
                    FaultCase{"FourByteCharacter", "\xF0\x9F\x98\x80", Utf8ToMazoviaResult::NoMazoviaForm, 0, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Utf8ToMazovia, TakesTheWholeRangeOfWellFormedCharacters) {
    // The largest code point of each length has no Mazovia form, but is UTF-8.
    for (const char *utf8 : {"\x7F", "\xDF\xBF", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"}) {
        // The inputs are U+007F, U+07FF, U+FFFF and U+10FFFF. No output is wanted, and only
        // NotUtf8 is excluded, since whether a character can be converted is not the question
        // here.
        Utf8ToMazoviaResult result = Utf8ToMazovia(utf8, std::char_traits<char>::length(utf8), nullptr);
        EXPECT_NE(result.fault, Utf8ToMazoviaResult::NotUtf8) << Escaped(static_cast<unsigned char>(utf8[0]));
    }
}

TEST(MazoviaLiteral, IsConvertedWhileCompilingWithItsNul) {
    // A constexpr reference compiles only if the conversion can be done as a constant expression.
    constexpr auto &text = Mazovia<"Wysłano opisów: %d\x02">;
    // The explicit 20 takes in the literal's closing nul after 19 bytes of text. The literal is
    // split after \x92 because the following "a" would be read as another hex digit.
    EXPECT_EQ(std::string(text.data(), text.size()), std::string("Wys\x92" "ano opis\xA2w: %d\x02", 20));
}

}  // namespace
