/*
 * Checks how script text becomes answers, and what the error says when it does not. Two tables
 * drive the parameterized tests: valid scripts are compared record by record, bad ones by a piece
 * of the error message. A separate test covers which answers count as accepting a record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicesim/src/answer_script.h"

namespace devicesim {

// Lets GoogleTest print an Answer by name in a failure. It has to stand in the namespace of Answer
// itself, outside the unnamed one, for argument-dependent lookup to find it.
void PrintTo(const Answer &answer, std::ostream *out) { *out << answer.Name(); }

namespace {

const Answer SilentAnswer{Answer::Kind::Silent, 0};
const Answer DropAnswer{Answer::Kind::Drop, 0};

Answer ByteAnswer(std::uint8_t byte) { return {Answer::Kind::Byte, byte}; }

struct ValidScript {
    // Becomes the end of the test's name, so it must be unique within the table and hold just
    // letters, digits or underscores.
    std::string name;
    std::string text;
    // May run past the script's last item, to check what the records after it get.
    std::vector<Answer> answers;  // to records 0, 1, ...
};

void PrintTo(const ValidScript &s, std::ostream *out) { *out << s.name; }

class ValidScriptTest : public ::testing::TestWithParam<ValidScript> {};

TEST_P(ValidScriptTest, AnswersRecordsInOrder) {
    const AnswerScript script = AnswerScript::Parse(GetParam().text);
    const auto &expected = GetParam().answers;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(script.AnswerFor(i), expected[i]) << "record " << i;
}

// Repeats count out in records: "nak*3,drop*1,ack,silent*2" covers 3 + 1 + 1 + 2 = 7, so the
// eighth answer expected, an ack, comes from beyond the script. In the same way the empty script
// acks from record 0 on. EveryWord also pins "stray" to the byte 0x3F.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ValidScriptTest,
    ::testing::Values(ValidScript{"EmptyAcksEverything", "", {AckAnswer, AckAnswer}},
                      ValidScript{"EveryWord",
                                  "ack,nak,stray,silent,drop",
                                  {AckAnswer, NakAnswer, ByteAnswer(0x3F), SilentAnswer, DropAnswer, AckAnswer}},
                      ValidScript{"ByteValues",
                                  "byte:0x41,byte:7,byte:255,byte:0",
                                  {ByteAnswer(0x41), ByteAnswer(7), ByteAnswer(0xFF), ByteAnswer(0)}},
                      ValidScript{"Repeats",
                                  "nak*3,drop*1,ack,silent*2",
                                  {NakAnswer, NakAnswer, NakAnswer, DropAnswer, AckAnswer, SilentAnswer, SilentAnswer,
                                   AckAnswer}},
                      ValidScript{"CaseAndSpacesIgnored",
                                  " NAK , Silent ,BYTE:0X3f* 2",
                                  {NakAnswer, SilentAnswer, ByteAnswer(0x3F), ByteAnswer(0x3F), AckAnswer}},
                      ValidScript{"BeyondTheScriptAcks", "drop", {DropAnswer, AckAnswer, AckAnswer}}),
    [](const auto &info) { return info.param.name; });

// The byte sent decides, not the way it was written: 0x06 given as a plain byte accepts just as
// the ack word does, while sending nothing or dropping does not.
TEST(AnswerTest, OnlyTheAckByteAccepts) {
    EXPECT_TRUE(AckAnswer.Accepts());
    EXPECT_TRUE(ByteAnswer(0x06).Accepts());
    EXPECT_FALSE(NakAnswer.Accepts());
    EXPECT_FALSE(ByteAnswer(0x3F).Accepts());
    EXPECT_FALSE(SilentAnswer.Accepts());
    EXPECT_FALSE(DropAnswer.Accepts());
}

struct BadScript {
    std::string name;
    std::string text;
    // Matched as a substring, so a case can pin the whole item text or a single word such as
    // "count".
    std::string message;  // part of the error the user must see
};

void PrintTo(const BadScript &s, std::ostream *out) { *out << s.name; }

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, FailsNamingTheItem) {
    try {
        AnswerScript::Parse(GetParam().text);
        // Reached when Parse did not throw; without it a bad script that is taken would pass the
        // test.
        FAIL() << "parsed without error";
    } catch (const ScriptError &error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
}

// Items are numbered from 1 and quoted whole, count included, as in 'nack*2'. A trailing comma
// makes an empty second item and is refused, although a wholly empty script is valid. 256 is the
// first value too big for a byte.
INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScriptTest,
    ::testing::Values(BadScript{"UnknownWord", "ack,bogus", "item 2 'bogus': unknown answer"},
                      BadScript{"EmptyItem", "ack,,nak", "item 2 '': empty item"},
                      BadScript{"TrailingComma", "ack,", "item 2 '': empty item"},
                      BadScript{"ByteTooBig", "byte:256", "0..255"}, BadScript{"ByteNotANumber", "byte:0xZZ", "0..255"},
                      BadScript{"ByteMissing", "byte:", "0..255"}, BadScript{"CountZero", "nak*0", "count"},
                      BadScript{"CountMissing", "nak*", "count"}, BadScript{"CountNotANumber", "nak*two", "count"},
                      BadScript{"CountTooBig", "nak*2000000", "count"},
                      BadScript{"UnknownWordWithCount", "nack*2", "item 1 'nack*2': unknown answer"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace devicesim
