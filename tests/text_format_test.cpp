// The plug-in's own formatting gives the bytes that the C library's snprintf
// gives for the conversions the plug-in's formats use, cut at the same place.
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "hostapi/text_format.h"

namespace {

constexpr char Untouched = 0x5A;

// Formats with both into buffers of room bytes that lie in larger ones, and
// compares everything, the bytes behind the room included.
template <typename... A> void ExpectAsSnprintf(std::size_t room, const char *format, A... values) {
    SCOPED_TRACE(std::string("format \"") + format + "\", room " + std::to_string(room));
    char ours[64], theirs[64];
    std::memset(ours, Untouched, sizeof ours);
    std::memset(theirs, Untouched, sizeof theirs);
    std::size_t written = FormatText(ours, room, format, values...);
    std::snprintf(theirs, room, format, values...);
    EXPECT_EQ(std::string(ours, sizeof ours), std::string(theirs, sizeof theirs));
    EXPECT_EQ(written, std::strlen(theirs));
}

TEST(FormatText, WritesWhatSnprintfWritesForThePluginsConversions) {
    ExpectAsSnprintf(32, "plain text, no conversion");
    ExpectAsSnprintf(32, "Zainstalowano wtyczk\x91: %s", "Programowanie");
    ExpectAsSnprintf(32, "%s%s|%s", "", "ab", "c");
    for (int value : {0, 7, -1, 622, -622, 32767, -32768, INT_MAX, INT_MIN})
        ExpectAsSnprintf(32, "Kasa%d (WT:%d)", value, -value / 2);
    for (unsigned value : {0u, 52133u, 65535u, UINT_MAX}) ExpectAsSnprintf(32, "%u", value);
    for (int precision : {0, 3, 14, 40, -1, INT_MIN})
        ExpectAsSnprintf(48, "Nie znaleziono\n%.*s\nfrom %s", precision, "LCMapStringW", "9XUNI.dll");
    ExpectAsSnprintf(32, "100%% of %d", 3);
}

TEST(FormatText, CutsAtTheRoomAndEndsWithANul) {
    for (std::size_t room : {1u, 2u, 5u, 10u, 11u, 12u}) ExpectAsSnprintf(room, "Kasa%d", -32768);
    for (std::size_t room : {1u, 4u, 9u}) ExpectAsSnprintf(room, "%s and %s", "first", "second");
    ExpectAsSnprintf(6, "%.*s!", 10, "a longer text");
}

// Bytes of a text without its NUL that end right at a page nobody may
// touch, so that reading one byte further faults.
const char *UnendedText(std::size_t length, char fill) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    auto *pages = static_cast<char *>(VirtualAlloc(nullptr, 2 * system.dwPageSize, MEM_RESERVE | MEM_COMMIT,
                                                   PAGE_READWRITE));
    DWORD before;
    VirtualProtect(pages + system.dwPageSize, system.dwPageSize, PAGE_NOACCESS, &before);
    char *text = pages + system.dwPageSize - length;
    std::memset(text, fill, length);
    return text;
}

TEST(FormatText, ReadsATextNoFurtherThanWhatFits) {
    const char *text = UnendedText(40, 'T');
    for (std::size_t room : {1u, 2u, 41u}) {
        SCOPED_TRACE(room);
        char out[64];
        std::string expected(room - 1, 'T');
        EXPECT_EQ(CopyText(out, room, text), room - 1);
        EXPECT_EQ(std::string(out), expected);
        EXPECT_EQ(FormatText(out, room, "%s", text), room - 1);
        EXPECT_EQ(std::string(out), expected);
        EXPECT_EQ(FormatText(out, room, "%.*s", 100, text), room - 1);
        EXPECT_EQ(std::string(out), expected);
    }
    // What the format writes before the text takes room from it too.
    char out[64];
    EXPECT_EQ(FormatText(out, 41, "<%s>", text), 40u);
    EXPECT_EQ(std::string(out), "<" + std::string(39, 'T'));
}

}  // namespace
