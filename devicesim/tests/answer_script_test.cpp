#include "devicesim/src/answer_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devicesim {

void PrintTo(const Answer& answer, std::ostream* out) { *out << answer.name(); }

namespace {

const Answer kAck = Answer::ack();
const Answer kNak = Answer::nak();
const Answer kSilent{Answer::Kind::Silent, 0};
const Answer kDrop{Answer::Kind::Drop, 0};

Answer byte_answer(std::uint8_t byte) { return {Answer::Kind::Byte, byte}; }

struct ValidScript {
    std::string name;
    std::string text;
    std::vector<Answer> answers;  // to records 0, 1, ...
};

void PrintTo(const ValidScript& s, std::ostream* out) { *out << s.name; }

class ValidScriptTest : public ::testing::TestWithParam<ValidScript> {};

TEST_P(ValidScriptTest, AnswersRecordsInOrder)
{
    const AnswerScript script = AnswerScript::parse(GetParam().text);
    const auto& expected = GetParam().answers;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(script.answer_for(i), expected[i]) << "record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ValidScriptTest,
    ::testing::Values(
        ValidScript{"EmptyAcksEverything", "", {kAck, kAck}},
        ValidScript{"EveryWord", "ack,nak,stray,silent,drop", {kAck, kNak, byte_answer(0x3F), kSilent, kDrop, kAck}},
        ValidScript{"ByteValues", "byte:0x41,byte:7,byte:255,byte:0", {byte_answer(0x41), byte_answer(7),
                                                                      byte_answer(0xFF), byte_answer(0)}},
        ValidScript{"Repeats", "nak*3,drop*1,ack,silent*2", {kNak, kNak, kNak, kDrop, kAck, kSilent, kSilent, kAck}},
        ValidScript{"CaseAndSpacesIgnored", " NAK , Silent ,BYTE:0X3f* 2", {kNak, kSilent, byte_answer(0x3F),
                                                                           byte_answer(0x3F), kAck}},
        ValidScript{"BeyondTheScriptAcks", "drop", {kDrop, kAck, kAck}}),
    [](const auto& info) { return info.param.name; });

TEST(AnswerTest, OnlyTheAckByteAccepts)
{
    EXPECT_TRUE(kAck.accepts());
    EXPECT_TRUE(byte_answer(0x06).accepts());
    EXPECT_FALSE(kNak.accepts());
    EXPECT_FALSE(byte_answer(0x3F).accepts());
    EXPECT_FALSE(kSilent.accepts());
    EXPECT_FALSE(kDrop.accepts());
}

struct BadScript {
    std::string name;
    std::string text;
    std::string message;  // part of the error the user must see
};

void PrintTo(const BadScript& s, std::ostream* out) { *out << s.name; }

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, FailsNamingTheItem)
{
    try {
        AnswerScript::parse(GetParam().text);
        FAIL() << "parsed without error";
    } catch (const ScriptError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScriptTest,
    ::testing::Values(BadScript{"UnknownWord", "ack,bogus", "item 2 'bogus': unknown answer"},
                      BadScript{"EmptyItem", "ack,,nak", "item 2 '': empty item"},
                      BadScript{"TrailingComma", "ack,", "item 2 '': empty item"},
                      BadScript{"ByteTooBig", "byte:256", "0..255"},
                      BadScript{"ByteNotANumber", "byte:0xZZ", "0..255"},
                      BadScript{"ByteMissing", "byte:", "0..255"},
                      BadScript{"CountZero", "nak*0", "count"},
                      BadScript{"CountMissing", "nak*", "count"},
                      BadScript{"CountNotANumber", "nak*two", "count"},
                      BadScript{"CountTooBig", "nak*2000000", "count"},
                      BadScript{"UnknownWordWithCount", "nack*2", "item 1 'nack*2': unknown answer"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace devicesim
