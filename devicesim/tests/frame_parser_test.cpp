/*
 * Feeds byte strings to a FrameParser and compares the records, rejections and skips it reports
 * with an expected list. Each table row is cut into chunks in three ways, and every cut goes
 * through a fresh parser: Feed for each chunk, then Finish once for whatever is left open. The
 * events must be the same each time, which shows that the parser carries its state across reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicesim/src/frame_parser.h"
#include "devicesim/tests/loopback_client.h"

namespace devicesim {

// The three printers stand outside the unnamed namespace because GoogleTest looks for them in the
// namespace of the types they print.
void PrintTo(const Record &record, std::ostream *out) {
    *out << "Record{" << ::testing::PrintToString(record.description) << ", " << ::testing::PrintToString(record.text)
         << "}";
}
void PrintTo(const Rejected &rejected, std::ostream *out) {
    *out << "Rejected{" << Describe(rejected.reason) << ", " << rejected.length << " bytes}";
}
void PrintTo(const Skipped &skipped, std::ostream *out) { *out << "Skipped{" << skipped.length << "}"; }

namespace {

using devicesimtest::Framed;

// Kept apart from the text that follows: written as one literal, "\x01abc" would be read as a
// single long hex escape.
const std::string SohText = "\x01";
const std::string EotText = "\x04";

struct ParserCase {
    std::string name;
    std::string input;
    std::vector<FrameEvent> expected;  // from feeding the input, then Finish()
};

// Every case must give the same events however the bytes are split into
// reads: in one piece, byte by byte, and in uneven pieces.
std::vector<std::vector<std::string>> Chunkings(const std::string &input) {
    std::vector<std::string> bytes;
    for (const char c : input) bytes.emplace_back(1, c);
    std::vector<std::string> uneven;
    // The sizes run 1, 3, 5, 2, 4, 6, then 3, 5, 2, 4, 6 again, so cuts fall at changing places in
    // a line. substr shortens the last piece to what is left.
    for (std::size_t at = 0, size = 1; at < input.size(); at += size, size = size % 5 + 2)
        uneven.push_back(input.substr(at, size));
    return {{input}, bytes, uneven};
}

void PrintTo(const ParserCase &c, std::ostream *out) { *out << c.name; }

class FrameParserTest : public ::testing::TestWithParam<ParserCase> {};

TEST_P(FrameParserTest, GivesTheSameEventsForAnyChunking) {
    const ParserCase &c = GetParam();
    const auto splits = Chunkings(c.input);
    for (std::size_t split = 0; split < splits.size(); ++split) {
        SCOPED_TRACE("chunking " + std::to_string(split));
        FrameParser parser;
        std::vector<FrameEvent> events;
        for (const std::string &chunk : splits[split])
            for (FrameEvent &event : parser.Feed(chunk)) events.push_back(std::move(event));
        // Finish reports at most one event, for bytes after the last complete line: an open line
        // or trailing garbage.
        if (auto last = parser.Finish()) events.push_back(std::move(*last));
        EXPECT_EQ(events, c.expected);
    }
}

// 4000 bytes, a tab and MaxLineLength - 4001 bytes add up to exactly MaxLineLength. The limit thus
// counts the tab but neither SOH nor EOT.
const std::string Longest = std::string(4000, 'd') + '\t' + std::string(MaxLineLength - 4001, 't');
const std::string OneTooLong = Longest + 'x';

// Rejected lengths do include SOH and EOT: the overlong line is MaxLineLength + 1 bytes of content
// plus 2. When a new SOH cuts a line short, that SOH belongs to the next line, so "ab\tc" counts 5
// with its own SOH. Garbage before SOH is merely skipped, but garbage closed by EOT is rejected as
// a line without a start.
INSTANTIATE_TEST_SUITE_P(
    Lines, FrameParserTest,
    ::testing::Values(
        ParserCase{"OneLine", Framed("Mleko 3,2%", "5900512300012 2,99"), {Record{"Mleko 3,2%", "5900512300012 2,99"}}},
        ParserCase{"TwoLinesInOneRead",
                   Framed("Chleb", "1") + Framed("Maslo", "2"),
                   {Record{"Chleb", "1"}, Record{"Maslo", "2"}}},
        ParserCase{"EmptyFields", Framed("", ""), {Record{"", ""}}},
        ParserCase{"SplitsAtTheFirstTab", Framed("a", "b\tc"), {Record{"a", "b\tc"}}},
        ParserCase{"HighBytesKeptAsReceived", Framed("\x86\x8D\xFF", "\x9B"), {Record{"\x86\x8D\xFF", "\x9B"}}},
        ParserCase{"GarbageBeforeSoh", "xyz\r\n" + Framed("a", "b"), {Skipped{5}, Record{"a", "b"}}},
        ParserCase{"MissingTabThenGoodLine",
                   SohText + "abc" + EotText + Framed("a", "b"),
                   {Rejected{RejectReason::MissingTab, 5}, Record{"a", "b"}}},
        ParserCase{"EotWithoutSoh", EotText, {Rejected{RejectReason::MissingSoh, 1}}},
        ParserCase{"GarbageEndedByEot",
                   "ab\tc" + EotText + Framed("a", "b"),
                   {Rejected{RejectReason::MissingSoh, 5}, Record{"a", "b"}}},
        ParserCase{"LongestLineAccepted",
                   SohText + Longest + EotText,
                   {Record{std::string(4000, 'd'), std::string(MaxLineLength - 4001, 't')}}},
        ParserCase{"OneByteTooLongThenGoodLine",
                   SohText + OneTooLong + EotText + Framed("a", "b"),
                   {Rejected{RejectReason::TooLong, MaxLineLength + 3}, Record{"a", "b"}}},
        ParserCase{"SohCutsALineShort",
                   SohText + "ab\tc" + Framed("a", "b"),
                   {Rejected{RejectReason::MissingEot, 5}, Record{"a", "b"}}},
        ParserCase{"OverlongLineCutShortBySoh",
                   SohText + OneTooLong + Framed("a", "b"),
                   {Rejected{RejectReason::MissingEot, MaxLineLength + 2}, Record{"a", "b"}}},
        ParserCase{"ConnectionEndsMidLine",
                   Framed("a", "b") + SohText + "abc",
                   {Record{"a", "b"}, Rejected{RejectReason::MissingEot, 4}}},
        ParserCase{"GarbageAfterTheLastLine", Framed("a", "b") + "zz", {Record{"a", "b"}, Skipped{2}}}),
    [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace devicesim
