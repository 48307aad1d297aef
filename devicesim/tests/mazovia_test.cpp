/*
 * Checks the conversion of Mazovia bytes to UTF-8 in its two renderings, the default one for files
 * and Display. One table of letters drives both the test that each letter converts and the test
 * that the remaining high bytes do not. ASCII and whole words are checked separately.
 */
#include "devicesim/src/mazovia.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace devicesim {
namespace {

struct PolishLetter {
    unsigned char byte;
    std::string utf8;
};

const PolishLetter kLetters[] = {
    {0x86, "ą"}, {0x8D, "ć"}, {0x91, "ę"}, {0x92, "ł"}, {0xA4, "ń"}, {0xA2, "ó"},
    {0x9E, "ś"}, {0xA6, "ź"}, {0xA7, "ż"}, {0x8F, "Ą"}, {0x95, "Ć"}, {0x90, "Ę"},
    {0x9C, "Ł"}, {0xA5, "Ń"}, {0xA3, "Ó"}, {0x98, "Ś"}, {0xA0, "Ź"}, {0xA1, "Ż"},
};

void PrintTo(const PolishLetter& letter, std::ostream* out) { *out << letter.utf8; }

// The cast is needed because char may be signed, while the table holds values above 0x7F.
std::string byte_text(unsigned char byte) { return std::string(1, static_cast<char>(byte)); }

class PolishLetterTest : public ::testing::TestWithParam<PolishLetter> {};

TEST_P(PolishLetterTest, ConvertsToItsUtf8InEveryRendering)
{
    const PolishLetter& letter = GetParam();
    EXPECT_EQ(mazovia_to_utf8(byte_text(letter.byte)), letter.utf8);
    EXPECT_EQ(mazovia_to_utf8(byte_text(letter.byte), Rendering::Display), letter.utf8);
}

INSTANTIATE_TEST_SUITE_P(AllEighteen, PolishLetterTest, ::testing::ValuesIn(kLetters),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // letter is named by its byte: 0x86 gives "x86".
                             char name[8];
                             std::snprintf(name, sizeof name, "x%02X", info.param.byte);
                             return std::string(name);
                         });

TEST(MazoviaTest, AsciiPassesThroughUnchangedIntoFiles)
{
    std::string ascii;
    // Starts at 0, so control bytes and even NUL must reach a file unchanged.
    for (int byte = 0; byte < 0x80; ++byte) {
        ascii.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(mazovia_to_utf8(ascii), ascii);
}

TEST(MazoviaTest, HighBytesOtherThanLettersBecomeReplacementOrEscape)
{
    std::set<unsigned char> letters;
    for (const PolishLetter& letter : kLetters) {
        letters.insert(letter.byte);
    }
    // Of the 128 high bytes 18 are letters, which leaves 110 to check here.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        if (letters.contains(static_cast<unsigned char>(byte))) {
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        // The neighbours show that exactly one byte is replaced and nothing around it is lost.
        const std::string input = "a" + byte_text(static_cast<unsigned char>(byte)) + "b";
        EXPECT_EQ(mazovia_to_utf8(input), "a\uFFFDb") << escaped;
        EXPECT_EQ(mazovia_to_utf8(input, Rendering::Display), "a" + std::string(escaped) + "b");
    }
}

TEST(MazoviaTest, DisplayEscapesControlBytes)
{
    // Unlike in files, tab, CR, LF and DEL become visible escapes, which keeps a displayed record
    // on one line.
    EXPECT_EQ(mazovia_to_utf8("a\tb\r\n\x7F", Rendering::Display), "a\\x09b\\x0D\\x0A\\x7F");
}

TEST(MazoviaTest, ConvertsMixedText)
{
    // The two phrases together use all eighteen letters, next to ASCII and to each other.
    EXPECT_EQ(mazovia_to_utf8("Za\xA7\xA2\x92\x8D g\x91\x9E\x6C\x86 ja\xA6\xA4"), "Zażółć gęślą jaźń");
    EXPECT_EQ(mazovia_to_utf8("ZA\xA1\xA3\x9C\x95 G\x90\x98L\x8F JA\xA0\xA5"), "ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
}

}  // namespace
}  // namespace devicesim
