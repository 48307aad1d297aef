// The register table's handler: command 0x3F00 sends the goods descriptions
// to the collective device; every way out as the host sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/host_layout.h"
#include "support/transfer_fixture.h"
#include "support/transfer_texts.h"

namespace {

constexpr int32_t Ack = 0x06, Nak = 0x15;

std::vector<uint32_t> Indexes() {
    std::vector<uint32_t> indexes;
    for (const SimCall &call : HostCallsOf(52363)) indexes.push_back(call.args[0]);
    return indexes;
}

// The lines sent from the one of that number on.
std::vector<std::string> SentLinesFrom(int first) {
    std::vector<std::string> lines = SentLines();
    lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(first, lines.size()));
    return lines;
}

std::vector<std::string> Questions() {
    std::vector<std::string> texts;
    for (const SimCall &call : HostCallsOf(52028)) texts.emplace_back(call.text[1]);
    return texts;
}

class TransferTest : public TransferFixture {
protected:
    void AddRecords(int count) {
        for (int i = 0; i < count; ++i)
            SimAddRecord(("rec" + std::to_string(i)).c_str(), ("T" + std::to_string(i)).c_str());
    }
    static std::string LineOf(int i) { return Framed("REC" + std::to_string(i), "T" + std::to_string(i)); }
    static std::vector<std::string> LinesOf(std::initializer_list<int> records) {
        std::vector<std::string> lines;
        for (int i : records) lines.push_back(LineOf(i));
        return lines;
    }
    // The closing sequence ran once, in order, with the cursor that was started.
    void ExpectClosingSequence(bool expected) {
        std::vector<int32_t> closing;
        for (int32_t ordinal : HostOrdinals())
            if (ordinal == 52281 || ordinal == 52230 || ordinal == 52356) closing.push_back(ordinal);
        if (!expected) {
            EXPECT_TRUE(closing.empty());
            return;
        }
        EXPECT_EQ(closing, (std::vector<int32_t>{52281, 52230, 52356}));
        std::vector<SimCall> start = HostCallsOf(52278), end = HostCallsOf(52281);
        ASSERT_EQ(start.size(), 1u);
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(end[0].args[0], start[0].args[0]);
    }
    // The command reached the host's handler with the eleven arguments unchanged.
    void ExpectForwarded(bool expected, int32_t command, const void *tableState = SimTableState()) {
        std::vector<SimCall> forwarded = HostCallsOf(SimHostHandlerCall);
        if (!expected) {
            EXPECT_TRUE(forwarded.empty());
            return;
        }
        ASSERT_EQ(forwarded.size(), 1u);
        uint32_t args[11];
        Arguments(args, command, tableState);
        EXPECT_EQ(std::vector<uint32_t>(forwarded[0].args, forwarded[0].args + 11),
                  std::vector<uint32_t>(std::begin(args), std::end(args)));
        EXPECT_EQ(HostOrdinals().back(), SimHostHandlerCall) << "forwarding comes last";
    }
};

// One way out of the handler: how the host answers, and what it sees.
struct ExitCase {
    const char *name;
    int32_t command = SendGoodsCommand;
    int records = 3;
    int32_t count = 100;
    std::vector<std::pair<int32_t, int32_t>> answers{};  // queued answers, by service
    bool opens = true;       // the settings read and the link asked to open
    bool closing = true;
    bool forwarded = true;
    int32_t result = 0;      // when not forwarded
    std::vector<int> sent{};
    std::string message{};   // the host's message (52030) after the closing sequence; none when empty
};

std::ostream &operator<<(std::ostream &out, const ExitCase &c) { return out << c.name; }

class ExitTest : public TransferTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, EndsAsTheHostExpects) {
    const ExitCase &c = GetParam();
    AddRecords(c.records);
    *SimTableState() = c.count;
    for (auto [ordinal, answer] : c.answers) SimQueueAnswer(ordinal, answer);
    std::vector<unsigned char> descriptor(SimRegisterDescriptor(), SimRegisterDescriptor() + SimDescriptorSize);

    int32_t result = Call(c.command);

    EXPECT_EQ(result, c.forwarded ? HostHandlerResult : c.result);
    ExpectClosingSequence(c.closing);
    ExpectForwarded(c.forwarded, c.command);
    std::vector<std::string> lines;
    for (int i : c.sent) lines.push_back(LineOf(i));
    EXPECT_EQ(SentLines(), lines);
    // The descriptor keeps its bytes but for the record buffer's address,
    // and the settings store is read once, for a link that is opened.
    for (std::size_t i = 0; i < SimDescriptorSize; ++i) {
        if (i >= host_layout::DescriptorRecordBuffer && i < host_layout::DescriptorRecordBuffer + 4) continue;
        EXPECT_EQ(SimRegisterDescriptor()[i], descriptor[i]) << "descriptor byte " << i;
    }
    std::vector<SimCall> reads = HostCallsOf(52224);
    ASSERT_EQ(reads.size(), c.opens ? 1u : 0u);
    if (c.opens) {
        EXPECT_EQ(reads[0].args[0] & 0xFFFF, 1u);
        EXPECT_EQ(HostCallsOf(52355).size(), 1u);
    }
    if (c.command != SendGoodsCommand) {
        EXPECT_TRUE(HostCallsOf(52028).empty()) << "no question";
    }
    if (!c.closing) {
        for (int32_t ordinal : {52229, 52278, 52279, 52359}) EXPECT_TRUE(HostCallsOf(ordinal).empty()) << ordinal;
    }
    EXPECT_EQ(HostOrdinals().front(), 52256) << "the descriptor is asked for first, whatever the command";

    std::vector<SimCall> messages = HostCallsOf(52030);
    if (c.message.empty()) {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text[0], c.message);
        // After the closing sequence, before the command goes on.
        std::vector<int32_t> order;
        for (int32_t ordinal : HostOrdinals())
            if (ordinal == 52356 || ordinal == 52030 || ordinal == SimHostHandlerCall) order.push_back(ordinal);
        EXPECT_EQ(order, (std::vector<int32_t>{52356, 52030, SimHostHandlerCall}));
    }
}

const int16_t Yes = HostAnswerYes, No = HostAnswerNo;

INSTANTIATE_TEST_SUITE_P(Exits, ExitTest, ::testing::Values(
    ExitCase{.name = "OtherCommand", .command = 0x3F01, .opens = false, .closing = false},
    ExitCase{.name = "SendAnsweredNo", .answers = {{52028, No}}, .opens = false, .closing = false,
             .forwarded = false},
    ExitCase{.name = "SendAnsweredNeither", .answers = {{52028, HostAnswerIgnore}}, .opens = false, .closing = false},
    ExitCase{.name = "SendAnsweredZero", .answers = {{52028, 0}}, .opens = false, .closing = false},
    ExitCase{.name = "LinkDidNotOpen", .answers = {{52355, 1}}, .closing = false, .forwarded = false, .result = 1},
    ExitCase{.name = "LinkAnsweredMinusOne", .answers = {{52355, -1}}, .closing = false, .forwarded = false,
             .result = 1},
    ExitCase{.name = "CursorDidNotStart", .answers = {{52278, 0}}},
    ExitCase{.name = "CursorAnsweredTwo", .answers = {{52278, 2}}},
    ExitCase{.name = "CountReached", .count = 2, .sent = {0, 1}},
    ExitCase{.name = "CountZero", .count = 0},
    ExitCase{.name = "CountNegative", .count = -5},
    // The count is all 32 bits: its low half alone would be 1.
    ExitCase{.name = "CountAbove16Bits", .records = 2, .count = 65537, .sent = {0, 1}},
    ExitCase{.name = "FewerRecordsThanTheCount", .records = 2, .sent = {0, 1}},
    ExitCase{.name = "NoRecordsAtAll", .records = 0},
    ExitCase{.name = "NextRecordAnsweredMinusOne", .answers = {{52279, -1}}},
    ExitCase{.name = "SendFailed", .answers = {{52359, 0}, {52359, 3}}, .sent = {0, 1},
             .message = Stopped(LineNotSent, 1)},
    ExitCase{.name = "FirstSendFailed", .answers = {{52359, -1}}, .sent = {0}, .message = Stopped(LineNotSent, 0)},
    ExitCase{.name = "NothingReceived", .answers = {{52357, Ack}, {52357, -1}}, .sent = {0, 1},
             .message = Stopped(DeviceSilent, 1)},
    // A line let pass after a NAK has gone through as well.
    ExitCase{.name = "NothingReceivedAfterANakLetPass",
             .answers = {{52357, Nak}, {52357, Ack}, {52357, -1}, {52028, Yes}, {52028, Yes}}, .sent = {0, 1, 2},
             .message = Stopped(DeviceSilent, 2)},
    ExitCase{.name = "NakThenNo", .answers = {{52357, Nak}, {52028, Yes}, {52028, No}}, .forwarded = false,
             .result = 1, .sent = {0}},
    ExitCase{.name = "StrayByteThenNeither", .answers = {{52357, 'x'}, {52028, Yes}, {52028, HostAnswerIgnore}},
             .sent = {0}},
    ExitCase{.name = "NakThenYes", .answers = {{52357, Nak}, {52028, Yes}, {52028, Yes}}, .sent = {0, 1, 2}},
    ExitCase{.name = "AllAcknowledged", .sent = {0, 1, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransferTest, NoToTheSendQuestionCallsNothingElse) {
    SimQueueAnswer(52028, HostAnswerNo);
    EXPECT_EQ(Call(SendGoodsCommand), 0);
    EXPECT_EQ(HostOrdinals(), (std::vector<int32_t>{52256, 52028}));
}

TEST_F(TransferTest, AsksTheSendQuestionAndWalksTheRegistersRecords) {
    AddRecords(1);
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    std::vector<SimCall> boxes = HostCallsOf(52028);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_STREQ(boxes[0].text[0], "uwaga");
    EXPECT_EQ(boxes[0].text[1], SendQuestion);
    EXPECT_EQ(boxes[0].args[2], 14u);
    SimCall before = HostCallsOf(52229).at(0);
    EXPECT_EQ(std::vector<uint32_t>(before.args, before.args + 2), (std::vector<uint32_t>{0, 262}));
    SimCall start = HostCallsOf(52278).at(0);
    EXPECT_EQ(std::vector<uint32_t>(start.args + 1, start.args + 6),
              (std::vector<uint32_t>{Address(SimRegisterDescriptor()), 0xFFFFFFFD, 0, 1, 0}));
    for (const SimCall &call : HostCallsOf(52279)) EXPECT_EQ(call.args[0], start.args[0]);
    for (const SimCall &call : HostCallsOf(52357)) EXPECT_EQ(call.args[0], 90u);
    EXPECT_EQ(HostCallsOf(52279).size(), 2u);
}

// The areas the plug-in lends the host for a transfer each have the room
// the host's layout gives them: none reaches into another.
TEST_F(TransferTest, AreasLentToTheHostEachHaveTheirWholeRoom) {
    AddRecords(1);
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    struct Area {
        const char *name;
        uint32_t at;
        std::size_t size;
    };
    const Area areas[] = {
        {"record cursor", HostCallsOf(52278).at(0).args[0], host_layout::CursorSize},
        {"link descriptor", HostCallsOf(52361).at(0).args[0], host_layout::LinkDescriptorSize},
        {"goods line", HostCallsOf(52359).at(0).args[0], host_layout::GoodsLineSize},
        {"field 13", HostCallsOf(52374).at(0).args[1], host_layout::Field13Size},
    };
    for (const Area &a : areas)
        for (const Area &b : areas) {
            if (&a == &b) continue;
            EXPECT_TRUE(a.at + a.size <= b.at || b.at + b.size <= a.at) << a.name << " and " << b.name;
        }
}

// One record's goods line: what the host treats, what the device receives,
// and what stays in the record buffer.
struct GoodsLineCase {
    const char *name;
    std::string description, text;
    std::string treated;         // what 52133 is given: the description with its dots as blanks
    std::string buffer;          // the description in the record buffer afterwards (52133 made it capitals)
    std::string sent, sentText;  // the two texts as they go out in the frame
};

std::ostream &operator<<(std::ostream &out, const GoodsLineCase &c) { return out << c.name; }

class GoodsLineTest : public TransferTest, public ::testing::WithParamInterface<GoodsLineCase> {};

TEST_P(GoodsLineTest, GoesOutFramedWithItsTextsWholeWhileTheBufferLosesOnlyItsDots) {
    const GoodsLineCase &c = GetParam();
    SimAddRecord("first", "f");
    SimAddRecord(c.description.c_str(), c.text.c_str());
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);

    std::vector<SimCall> treated = HostCallsOf(52133);
    ASSERT_EQ(treated.size(), 2u);
    EXPECT_EQ(treated[1].text[0], c.treated) << "dots are blanks before the host treats the text";
    EXPECT_EQ(treated[1].args[0], Address(SimRecordBuffer() + host_layout::RecordDescription));
    EXPECT_EQ(SentLines(), (std::vector<std::string>{Framed("FIRST", "f"), Framed(c.sent, c.sentText)}));
    std::vector<SimCall> sends = HostCallsOf(52359);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1].args[1], 3 + c.sent.size() + c.sentText.size()) << "no byte more or less";
    EXPECT_EQ(Indexes(), (std::vector<uint32_t>{0, 1}));
    // The buffer keeps the last record as the host left it, its text as it was.
    EXPECT_EQ(SimRecordBuffer() + host_layout::RecordDescription, c.buffer);
    EXPECT_EQ(SimRecordBuffer() + host_layout::RecordText, c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, GoodsLineTest, ::testing::Values(
    // The host also drops the trailing blanks.
    GoodsLineCase{"DotsAreBlanks", "ab.c..d.", "Tx.y", "ab c  d ", "AB C  D", "AB C  D", "Tx.y"},
    GoodsLineCase{"NoDots", "no dots here", "", "no dots here", "NO DOTS HERE", "NO DOTS HERE", ""},
    GoodsLineCase{"OnlyText", "", "only text", "", "", "", "only text"},
    // Bytes that frame a line go out as blanks; the buffer keeps them.
    GoodsLineCase{"SohAndEotInBothTexts", "a\x01" "b\x04" "c", "1\x04" "2\x01" "3", "a\x01" "b\x04" "c",
                  "A\x01" "B\x04" "C", "A B C", "1 2 3"},
    GoodsLineCase{"TabInTheDescription", "a\tb.", "1\t2", "a\tb ", "A\tB", "A B", "1\t2"},
    GoodsLineCase{"OnlyFramingBytes", "\x01\t\x04", "\x04\x01", "\x01\t\x04", "\x01\t\x04", "   ", "  "},
    GoodsLineCase{"OtherControlBytesAsTheyAre", "\x02\x06\x15", "\x02\x06\x15\x7F", "\x02\x06\x15",
                  "\x02\x06\x15", "\x02\x06\x15", "\x02\x06\x15\x7F"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransferTest, AfterAYesToTheContinueQuestionTheNextRecordGetsTheNextIndex) {
    AddRecords(4);
    for (int32_t byte : {Ack, Nak, int32_t{'Z'}, Ack}) SimQueueAnswer(52357, byte);
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    EXPECT_EQ(SentLines(), LinesOf({0, 1, 2, 3}));
    EXPECT_EQ(Indexes(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Questions(), (std::vector<std::string>{SendQuestion, ContinueQuestion, ContinueQuestion}));
    // Each index is told before its line goes out.
    std::vector<int32_t> order;
    for (int32_t ordinal : HostOrdinals())
        if (ordinal == 52363 || ordinal == 52359) order.push_back(ordinal);
    EXPECT_EQ(order, (std::vector<int32_t>{52363, 52359, 52363, 52359, 52363, 52359, 52363, 52359}));
}

TEST_F(TransferTest, CountIsReadAfreshOnEachPass) {
    AddRecords(5);
    // The host lowers the count while the continue question is open.
    SimQueueAnswer(52357, Nak);
    SimSetBoxHook([](void *) { if (SimSentLineCount() == 1) *SimTableState() = 2; }, nullptr);
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    EXPECT_EQ(SentLines(), LinesOf({0, 1}));
}

// Texts that together exceed the 252 bytes a line has room for.
struct LongLineCase {
    const char *name;
    std::size_t description, text;
    std::size_t sentDescription, sentText;
};

std::ostream &operator<<(std::ostream &out, const LongLineCase &c) { return out << c.name; }

class LongLineTest : public TransferTest, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLineTest, GoesOutFramedWholeWithTheTextCutFirst) {
    const LongLineCase &c = GetParam();
    std::string description(c.description, 'D'), text(c.text, 't');
    SimAddRecord(description.c_str(), text.c_str());
    SimAddRecord("NEXT", "n");
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    std::vector<std::string> lines = SentLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Framed(description.substr(0, c.sentDescription), text.substr(0, c.sentText)));
    EXPECT_LE(lines[0].size(), 255u);
    EXPECT_EQ(lines[1], Framed("NEXT", "n"));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLineTest, ::testing::Values(
    LongLineCase{"Exactly252", 152, 100, 152, 100},
    LongLineCase{"OneOver", 153, 100, 153, 99},
    LongLineCase{"TextCutToNothing", 252, 1, 252, 0},
    LongLineCase{"Of400", 263, 137, 252, 0},
    LongLineCase{"DescriptionAloneOf400", 400, 0, 252, 0},
    LongLineCase{"Of337", 200, 137, 200, 52}),
    [](const auto &info) { return std::string(info.param.name); });

// Record buffers whose texts have no NUL. The simulated host's buffer ends
// at a page that faults, right behind the description, so that reading past
// it shows: the description is walked and read no further than the line's
// 252 bytes, the text no further than its own room, 137 characters.
struct UnendedCase {
    const char *name;
    std::size_t description;  // " a" on the line, ".a" in the record
    bool descriptionUnended;
    std::size_t text;
    bool textUnended;
    std::size_t sentDescription, sentText;
};

std::ostream &operator<<(std::ostream &out, const UnendedCase &c) { return out << c.name; }

class UnendedTextTest : public TransferTest, public ::testing::WithParamInterface<UnendedCase> {};

TEST_P(UnendedTextTest, IsReadNoFurtherThanTheLineOrItsRoom) {
    const UnendedCase &c = GetParam();
    std::string description;
    for (std::size_t i = 0; i < c.description; ++i) description += i % 2 ? 'a' : '.';
    SimScript()->unendedDescription = c.descriptionUnended;
    SimScript()->unendedRecordText = c.textUnended;
    SimAddRecord(description.c_str(), std::string(c.text, 't').c_str());
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    std::string sent;
    for (std::size_t i = 0; i < c.sentDescription; ++i) sent += i % 2 ? 'A' : ' ';
    EXPECT_EQ(SentLines(), (std::vector<std::string>{Framed(sent, std::string(c.sentText, 't'))}));
    // The dots past what can reach the line stay in the record (the host
    // made its letters capitals).
    const char *buffer = SimRecordBuffer() + host_layout::RecordDescription;
    for (std::size_t i = 252; i < c.description; ++i) ASSERT_EQ(buffer[i], i % 2 ? 'A' : '.') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Texts, UnendedTextTest, ::testing::Values(
    UnendedCase{"DescriptionOf252", 252, true, 5, false, 252, 0},
    UnendedCase{"DescriptionOf253", 253, true, 5, false, 252, 0},
    UnendedCase{"DescriptionOf4096", 4096, true, 0, false, 252, 0},
    UnendedCase{"TextFillingItsRoom", 2, false, 137, true, 2, 137},
    UnendedCase{"TextFillingItsRoomBesideADescriptionOf114", 114, false, 137, true, 114, 137},
    UnendedCase{"TextFillingItsRoomBesideADescriptionOf200", 200, false, 137, true, 200, 52},
    UnendedCase{"BothUnended", 300, true, 137, true, 252, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A host whose 52133 grows the description up to the record buffer's end,
// leaving it without a NUL: the line takes what it has room for.
TEST_F(TransferTest, ADescriptionThatTheHostGrowsToTheBuffersEndGoesOutCutToTheLine) {
    SimScript()->treatmentGrowth = 100000;
    SimAddRecord("abc", "1");
    SimAddRecord(std::string(400, 'x').c_str(), "2");  // the buffer's room
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    EXPECT_EQ(SentLines(), (std::vector<std::string>{Framed("ABC" + std::string(249, 'G'), ""),
                                                     Framed(std::string(252, 'X'), "")}));
}

// What the host keeps in its cursor is the host's: the transfer never reads
// it, so the same table walks alike whatever fills the cursor's bytes.
TEST_F(TransferTest, WhatTheHostKeepsInTheCursorChangesNothing) {
    AddRecords(3);
    std::vector<std::vector<uint32_t>> seen;
    for (unsigned char fill : {0x00, 0x01, 0xFF, 0xC5}) {
        SCOPED_TRACE(static_cast<int>(fill));
        SimScript()->cursorFill = fill;
        SimClearCalls();
        SimQueueAnswer(52357, Nak);
        int before = SimSentLineCount();
        EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
        EXPECT_EQ(SentLinesFrom(before), LinesOf({0, 1, 2}));
        std::vector<uint32_t> calls;
        for (const SimCall &call : HostCalls()) {
            calls.push_back(static_cast<uint32_t>(call.ordinal));
            // 52374's value behind the retained one grows by one a transfer.
            int args = call.ordinal == 52374 ? 7 : call.argCount;
            calls.insert(calls.end(), call.args, call.args + args);
        }
        seen.push_back(calls);
    }
    for (const std::vector<uint32_t> &calls : seen) EXPECT_EQ(calls, seen.front());
}

// A null tableState counts as a count of 0.
TEST_F(TransferTest, WithoutTableStateSendsNothingAndPassesTheCommandOn) {
    AddRecords(2);
    EXPECT_EQ(Call(SendGoodsCommand, nullptr), HostHandlerResult);
    EXPECT_TRUE(SentLines().empty());
    EXPECT_TRUE(HostCallsOf(52279).empty());
    ExpectClosingSequence(true);
    ExpectForwarded(true, SendGoodsCommand, nullptr);
}

// A host that has no descriptor for the table at the moment of the command:
// the send question as ever; no returns 0; yes ends at once with 1, as a
// link that does not open (nothing more is asked of the host, nothing sent,
// nothing passed on); any other answer passes the command on.
struct NoDescriptorCase {
    const char *name;
    int32_t answer;
    bool forwarded;
    int32_t result;  // when not forwarded
};

class NoDescriptorTest : public TransferTest, public ::testing::WithParamInterface<NoDescriptorCase> {};

TEST_P(NoDescriptorTest, AsksTheSendQuestionAndSendsNothing) {
    const NoDescriptorCase &c = GetParam();
    AddRecords(2);
    SimScript()->noDescriptor = true;
    SimQueueAnswer(52028, c.answer);
    EXPECT_EQ(Call(SendGoodsCommand), c.forwarded ? HostHandlerResult : c.result);
    EXPECT_EQ(Questions(), (std::vector<std::string>{SendQuestion}));
    std::vector<int32_t> ordinals{52256, 52028};
    if (c.forwarded) ordinals.push_back(SimHostHandlerCall);
    EXPECT_EQ(HostOrdinals(), ordinals);
    ExpectForwarded(c.forwarded, SendGoodsCommand);
    EXPECT_TRUE(SentLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, NoDescriptorTest, ::testing::Values(
    NoDescriptorCase{"No", HostAnswerNo, false, 0},
    NoDescriptorCase{"Yes", HostAnswerYes, false, 1},
    NoDescriptorCase{"Ignore", HostAnswerIgnore, true, 0},
    NoDescriptorCase{"Zero", 0, true, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransferTest, WithoutTheTablesDescriptorOtherCommandsGoOnUnasked) {
    SimScript()->noDescriptor = true;
    EXPECT_EQ(Call(0x3F01), HostHandlerResult);
    EXPECT_EQ(HostOrdinals(), (std::vector<int32_t>{52256, SimHostHandlerCall}));
    ExpectForwarded(true, 0x3F01);
}

// A host that calls the handler again while one of its boxes is open.
struct Nested {
    void *handler;
    int32_t command;
    int32_t result = 0;
    int calls = 0;
};

TEST_F(TransferTest, HandlerCalledInsideItsOwnBoxesAnswersEachCallOnItsOwn) {
    AddRecords(3);
    SimQueueAnswer(52357, Nak);
    Nested nested{handler, 0x1234};
    SimSetBoxHook(
        [](void *context) {
            auto &n = *static_cast<Nested *>(context);
            uint32_t args[11];
            TransferFixture::Arguments(args, n.command, SimTableState());
            n.result = CallHandlerChecked(n.handler, args);
            ++n.calls;
        },
        &nested);
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    EXPECT_EQ(nested.calls, 2) << "inside the send question and the continue question";
    EXPECT_EQ(nested.result, HostHandlerResult);
    EXPECT_EQ(SentLines(), LinesOf({0, 1, 2}));
    std::vector<SimCall> forwarded = HostCallsOf(SimHostHandlerCall);
    ASSERT_EQ(forwarded.size(), 3u);
    EXPECT_EQ(forwarded[0].args[0], 0x1234u);
    EXPECT_EQ(forwarded[1].args[0], 0x1234u);
    EXPECT_EQ(forwarded[2].args[0], static_cast<uint32_t>(SendGoodsCommand));
}

TEST_F(TransferTest, NestedTransferInsideTheContinueQuestionLeavesTheOuterOneWhole) {
    AddRecords(2);
    SimQueueAnswer(52357, Nak);
    Nested nested{handler, SendGoodsCommand};
    SimSetBoxHook(
        [](void *context) {
            auto &n = *static_cast<Nested *>(context);
            if (SimSentLineCount() != 1 || n.calls++ != 0) return;
            SimQueueAnswer(52028, HostAnswerNo);  // the inner send question
            uint32_t args[11];
            TransferFixture::Arguments(args, n.command, SimTableState());
            n.result = CallHandlerChecked(n.handler, args);
        },
        &nested);
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    EXPECT_EQ(nested.result, 0);
    EXPECT_EQ(SentLines(), LinesOf({0, 1}));
    ExpectClosingSequence(true);
}

// A whole transfer nested in the outer one's continue question: the areas
// that the outer transfer lent the host (the link descriptor, field 13 of
// its parameters, the cursor, the line) are on its own frame, and the inner
// one leaves them as they were.
struct NestedAreas {
    void *handler;
    int32_t innerResult = 0;
    bool nested = false;
    std::vector<std::pair<uint32_t, std::size_t>> outer{};  // address, size
    std::vector<std::string> before{}, after{};
    std::vector<uint32_t> innerAddresses{};
};

// The areas that the latest transfer lent the host, as it handed them over.
std::vector<std::pair<uint32_t, std::size_t>> LentAreas(std::size_t latest) {
    return {{HostCallsOf(52355).at(latest).args[0], host_layout::LinkDescriptorSize},
            {HostCallsOf(52374).at(latest).args[1], host_layout::Field13Size},
            {HostCallsOf(52278).at(latest).args[0], host_layout::CursorSize},
            {HostCallsOf(52359).at(latest).args[0], host_layout::GoodsLineSize}};
}

std::vector<std::string> BytesOf(const std::vector<std::pair<uint32_t, std::size_t>> &areas) {
    std::vector<std::string> bytes;
    for (auto [at, size] : areas) bytes.emplace_back(reinterpret_cast<const char *>(static_cast<uintptr_t>(at)), size);
    return bytes;
}

TEST_F(TransferTest, ATransferNestedInTheContinueQuestionLeavesTheOuterOnesAreasAsTheyWere) {
    SimSetSetting("Kasa1", "Param", "101,102,103,104,105,106,Q,-108,109,110,111,112,COM3:9600,114");
    AddRecords(2);
    SimQueueAnswer(52357, Nak);
    NestedAreas nested{handler};
    SimSetBoxHook(
        [](void *context) {
            auto &n = *static_cast<NestedAreas *>(context);
            if (SimSentLineCount() != 1 || n.nested) return;
            n.nested = true;
            n.outer = LentAreas(0);
            n.before = BytesOf(n.outer);
            uint32_t args[11];
            TransferFixture::Arguments(args, SendGoodsCommand, SimTableState());
            n.innerResult = CallHandlerChecked(n.handler, args);
            n.after = BytesOf(n.outer);
            for (auto [at, size] : LentAreas(1)) n.innerAddresses.push_back(at);
        },
        &nested);
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    ASSERT_TRUE(nested.nested);
    EXPECT_EQ(nested.innerResult, HostHandlerResult);
    const char *names[] = {"link descriptor", "field 13", "cursor", "line"};
    for (std::size_t i = 0; i < nested.outer.size(); ++i) {
        EXPECT_EQ(nested.after[i], nested.before[i]) << names[i];
        EXPECT_NE(nested.innerAddresses[i], nested.outer[i].first) << names[i] << " of the inner transfer's own";
    }
    EXPECT_EQ(SentLines(), LinesOf({0, 0, 1, 1})) << "the outer line, the inner two, the outer's next";
}

// The table's version is checked at the attach alone: a host that changes
// it afterwards still has its commands handled, and the detach puts its
// handler back.
TEST_F(TransferTest, AVersionChangedAfterTheAttachIsNotLookedAtAgain) {
    AddRecords(1);
    for (int16_t version : {int16_t{621}, int16_t{-622}}) {
        SCOPED_TRACE(version);
        std::memcpy(SimRegisterDescriptor() + host_layout::DescriptorVersion, &version, sizeof version);
        int before = SimSentLineCount();
        EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
        EXPECT_EQ(SentLinesFrom(before), LinesOf({0}));
    }
    EXPECT_EQ(plugin.Entry()(nullptr, nullptr), 0);
    EXPECT_EQ(HandlerInDescriptor(), reinterpret_cast<void *>(SimHostTableHandler));
}

// A host that puts a handler of its own into the descriptor after the
// attach: a command that still reaches the plug-in's handler goes on to
// the handler saved at the attach, and the detach puts that one back.
int OtherHandlerCalls;
int32_t HOST_CALLEE_POPS OtherHandler(int32_t, int16_t, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                      uint32_t, int16_t, uint32_t) {
    ++OtherHandlerCalls;
    return 0x777;
}

TEST_F(TransferTest, AHandlerChangedAfterTheAttachIsNeitherCalledNorKeptAtTheDetach) {
    TableHandler other = OtherHandler;
    std::memcpy(SimRegisterDescriptor() + host_layout::DescriptorHandler, &other, sizeof other);
    OtherHandlerCalls = 0;
    EXPECT_EQ(Call(0x1234), HostHandlerResult);
    ExpectForwarded(true, 0x1234);
    EXPECT_EQ(OtherHandlerCalls, 0);
    EXPECT_EQ(plugin.Entry()(nullptr, nullptr), 0);
    EXPECT_EQ(HandlerInDescriptor(), reinterpret_cast<void *>(SimHostTableHandler));
}

// A device of the test's own on the far end of the link.
struct TestDevice {
    bool opens = true;
    std::vector<int32_t> bytes;  // answered in turn, then -1
    std::vector<std::string> lines;
    std::vector<int32_t> timeouts;
    int opened = 0, closed = 0;
};

SimDevice DeviceFor(TestDevice &d) {
    return {&d,
            [](void *c, const unsigned char *) {
                auto &d = *static_cast<TestDevice *>(c);
                ++d.opened;
                return d.opens;
            },
            [](void *c, const char *bytes, int32_t length) {
                static_cast<TestDevice *>(c)->lines.emplace_back(bytes, length);
                return true;
            },
            [](void *c, int32_t timeout) {
                auto &d = *static_cast<TestDevice *>(c);
                d.timeouts.push_back(timeout);
                if (d.bytes.empty()) return int32_t{-1};
                int32_t byte = d.bytes.front();
                d.bytes.erase(d.bytes.begin());
                return byte;
            },
            [](void *c) { ++static_cast<TestDevice *>(c)->closed; }};
}

TEST_F(TransferTest, LinkServicesTalkToTheDeviceThatIsSet) {
    AddRecords(4);
    TestDevice device;
    device.bytes = {Ack, Nak, Ack};
    SimDevice link = DeviceFor(device);
    SimSetDevice(&link);
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    EXPECT_EQ(device.opened, 1);
    EXPECT_EQ(device.lines, LinesOf({0, 1, 2, 3})) << "the NAK let pass, the last line unanswered";
    EXPECT_EQ(device.timeouts, (std::vector<int32_t>{90, 90, 90, 90}));
    EXPECT_EQ(device.closed, 1);
    EXPECT_EQ(SentLines(), device.lines);

    device.opens = false;
    SimClearCalls();
    EXPECT_EQ(Call(SendGoodsCommand), 1);
    EXPECT_EQ(device.closed, 1) << "a link that did not open is not closed";

    SimSetDevice(nullptr);
    SimClearCalls();
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    EXPECT_EQ(device.opened, 2) << "the scripted device again";
    EXPECT_EQ(HostCallsOf(52359).size(), 4u);
}

// Attached to a descriptor whose handler slot held nothing.
class NoHostHandlerTest : public TransferTest {
protected:
    void PrepareHost() override {
        std::memset(SimRegisterDescriptor() + host_layout::DescriptorHandler, 0, sizeof(void *));
    }
};

TEST_F(NoHostHandlerTest, CommandsThatWouldGoOnAnswerZero) {
    AddRecords(2);
    EXPECT_EQ(Call(0x1234), 0);
    EXPECT_EQ(Call(SendGoodsCommand), 0);
    EXPECT_EQ(SentLines(), LinesOf({0, 1}));
    SimQueueAnswer(52028, HostAnswerIgnore);
    EXPECT_EQ(Call(SendGoodsCommand), 0);
    EXPECT_TRUE(HostCallsOf(SimHostHandlerCall).empty());
}

}  // namespace
