#include "support/transfer_model.h"

#include <string>

#include "hostapi/host_services.h"
#include "simhost/simhost.h"
#include "support/transfer_texts.h"

namespace {

constexpr int32_t Ack = 0x06;
constexpr int32_t Yes = 0x5001, No = 0x5002;
constexpr std::size_t LineRoom = 252;  // for the two texts, the three framing bytes aside

uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }
// The host's 16-bit answers and arguments, as the handler must read them.
int32_t Low16(uint32_t value) { return static_cast<int16_t>(value & 0xFFFF); }
uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

ExpectedArg Is(uint32_t value) { return {ExpectedArg::Exact, value}; }
const ExpectedArg TheCursor{ExpectedArg::Cursor, 0};
const ExpectedArg TheDescription{ExpectedArg::Description, 0};
const ExpectedArg Unlooked{ExpectedArg::Any, 0};

// The classes of one answer: each a weight when drawn, and its values.
struct AnswerClass {
    uint32_t weight;
    std::vector<int32_t> values;
};
using Answers = std::vector<AnswerClass>;

int32_t Draw(CaseChoices &choices, const Answers &classes, std::size_t *which = nullptr) {
    uint32_t picked;
    if (choices.Enumerating()) {
        picked = choices.Pick(static_cast<uint32_t>(classes.size()));
    } else {
        uint32_t total = 0;
        for (const AnswerClass &c : classes) total += c.weight;
        uint32_t at = choices.Value(total);
        for (picked = 0; at >= classes[picked].weight; ++picked) at -= classes[picked].weight;
    }
    if (which != nullptr) *which = picked;
    const std::vector<int32_t> &values = classes[picked].values;
    return values[choices.Value(static_cast<uint32_t>(values.size()))];
}

// Values with bits above the low 16 stand in each class of a 16-bit
// answer: the handler must look at the low half alone. Status answers of 32
// bits (52278, 52279) have theirs count.
const Answers Commands = {{12, {SendGoodsCommand}},
                          {1, {0x3F01, 0, 0x13F00, static_cast<int32_t>(0xFFFF3F00), -1, 0x3F}}};
const Answers BoxAnswers = {{10, {Yes, 0x15001}},
                            {2, {No, 0x75002}},
                            {2, {HostAnswerIgnore, 0, 1, 0x5003, -1, 0x5000}}};
const Answers ContinueAnswers = {{5, {Yes, 0x15001}},
                                 {1, {No, 0x35002}},
                                 {1, {HostAnswerIgnore, 0, 0x5003, -1}}};
const Answers RegisterNumbers = {{1, {1, 7, -1, 0, 32767, -32768, 0x12345}}};
const Answers Opens = {{10, {0, 0x10000, 0x7FFF0000}}, {2, {1, -1, 2, HostAnswerYes}}};
const Answers CursorStarts = {{10, {1}}, {1, {0, 2, -1, 0x10001}}};
const Answers WalkStops = {{1, {0, -1, 2, 0x10001}}};
const Answers Sends = {{20, {0, 0x10000}}, {1, {1, -1, 3, 0x100}}};
const Answers Receives = {{12, {Ack, 0x10006}},
                          {1, {-1, 0xFFFF, 0x3FFFF}},
                          {2, {0x15, 'x', 0, 0xFF, 0x106, 0x600, 0x8000, 0x7E}}};

// A description's or text's bytes: letters mostly, then the bytes that a
// line treats apart (dots, blanks, the framing bytes), other control bytes
// and the Mazovia bytes from 0x80 up, letters and others. Never a NUL.
char DrawByte(CaseChoices &choices) {
    static const std::string Classes[] = {
        "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789", ".", " ", "\x01\x04\t",
        "\x02\x06\x15\x7F\r\n\x1B", "\x86\x8D\x91\x92\xA4\xA2\x9E\xA6\xA7", "\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1",
        "\x80\xFF\xE0\xB0"};
    const std::string &bytes = Classes[choices.Weighted({6, 2, 2, 2, 2, 1, 1, 1, 1, 1})];
    return bytes[choices.Value(static_cast<uint32_t>(bytes.size()))];
}

std::string DrawText(CaseChoices &choices, std::initializer_list<uint32_t> weights,
                     const std::vector<std::pair<uint32_t, uint32_t>> &lengths) {
    const auto &[least, most] = lengths[choices.Weighted(weights)];
    std::string text(least + choices.Value(most - least + 1), ' ');
    for (char &byte : text) byte = DrawByte(choices);
    return text;
}

// The record's two texts: descriptions up to the longest a line has no
// room for, texts up to the host's 137.
std::pair<std::string, std::string> DrawRecord(CaseChoices &choices) {
    std::string description = DrawText(choices, {1, 8, 1, 1, 1}, {{0, 0}, {1, 24}, {100, 160}, {240, 260}, {261, 400}});
    std::string text = DrawText(choices, {1, 8, 1}, {{0, 0}, {1, 24}, {100, 137}});
    return {description, text};
}

// The count before the call, around the number of records: past the low
// 16 bits too, where a 16-bit read would see another count.
int32_t DrawCount(CaseChoices &choices, int32_t records) {
    switch (choices.Pick({1, 1, 2, 2, 6, 1})) {
    case 0: return std::vector<int32_t>{-1, INT32_MIN, static_cast<int32_t>(0xFFFF0002)}[choices.Value(3)];
    case 1: return 0;
    case 2: return records > 1 ? 1 + static_cast<int32_t>(choices.Value(records - 1)) : 0;
    case 3: return records;
    case 4: return std::vector<int32_t>{records + 1, records + 3, 100, INT32_MAX}[choices.Value(4)];
    default: return std::vector<int32_t>{0x10000, 0x10001, 0x10000 + records}[choices.Value(3)];
    }
}

// The count that the host may set while the handler waits for a byte,
// around the records sent so far.
int32_t DrawChangedCount(CaseChoices &choices, int32_t index) {
    return std::vector<int32_t>{index, index + 1, index + 2, 0, -1, 0x10000 + index + 1}[choices.Value(6)];
}

}  // namespace

std::string GoodsLine(std::string description, std::string text) {
    if (description.size() > LineRoom) description.resize(LineRoom);
    if (description.size() + text.size() > LineRoom) text.resize(LineRoom - description.size());
    for (char &byte : description)
        if (byte == '\x01' || byte == '\x04' || byte == '\t') byte = ' ';
    for (char &byte : text)
        if (byte == '\x01' || byte == '\x04') byte = ' ';
    return "\x01" + description + "\t" + text + "\x04";
}

std::string TreatedByHost(const std::string &description) {
    static const std::string Small = "\x86\x8D\x91\x92\xA4\xA2\x9E\xA6\xA7", Capital = "\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1";
    std::string treated = description;
    for (char &byte : treated) {
        if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
        std::size_t at = Small.find(byte);
        if (at != std::string::npos) byte = Capital[at];
    }
    std::size_t end = treated.find_last_not_of(' ');
    treated.resize(end == std::string::npos ? 0 : end + 1);
    return treated;
}

void ModelTransfer(CaseChoices &choices, TransferHost &host, TransferOutcome &outcome) {
    auto call = [&](int32_t ordinal, std::vector<ExpectedArg> args = {}, std::string payload = {}) {
        outcome.calls.push_back({ordinal, std::move(args), std::move(payload)});
    };
    auto answer = [&](int32_t ordinal, const Answers &classes) {
        int32_t value = Draw(choices, classes);
        host.answers[ordinal].push_back(value);
        return value;
    };

    // The call as the host makes it: 16-bit arguments in 32-bit slots whose
    // upper halves hold whatever the host left there.
    int32_t command = Draw(choices, Commands);
    int16_t context = static_cast<int16_t>(choices.Value(0x10000));
    host.passed[0] = U(command);
    host.passed[1] = (static_cast<uint32_t>(choices.Value64()) & 0xFFFF0000) | static_cast<uint16_t>(context);
    host.passed[2] = Address(SimTableState());
    for (int i = 3; i < 11; ++i) host.passed[i] = static_cast<uint32_t>(choices.Value64());
    host.handlerResult = static_cast<int32_t>(choices.Value64());
    const uint32_t widenedContext = U(context);

    auto forward = [&] {
        // The host's handler takes the 16-bit arguments as 16 bits.
        std::vector<ExpectedArg> args;
        for (int i = 0; i < 11; ++i)
            args.push_back(Is(i == 1 || i == 9 ? U(Low16(host.passed[i])) : host.passed[i]));
        call(SimHostHandlerCall, std::move(args));
        outcome.result = host.handlerResult;
    };
    auto closing = [&] {
        call(52281, {TheCursor});
        call(52230);
        call(52356);
    };

    call(52256, {Is(RegisterTable)});
    if (choices.Pick({30, 1}) == 1) {
        host.noDescriptor = true;
        return forward();
    }
    if (command != SendGoodsCommand) return forward();

    call(52028, {Unlooked, Unlooked, Is(HostBoxStyleQuestion)}, QuestionTitle + "|" + SendQuestion);
    int32_t send = Low16(U(answer(52028, BoxAnswers)));
    if (send == No) {
        outcome.result = 0;
        return;
    }
    if (send != Yes) return forward();

    call(52454, {Is(widenedContext)});
    int16_t registerNumber = static_cast<int16_t>(answer(52454, RegisterNumbers));
    call(52224, {Is(SettingRead)}, "Kasa" + std::to_string(registerNumber) + "|Param");
    call(52373);
    call(52374);
    call(52361);
    call(52355);
    if (Low16(U(answer(52355, Opens))) != 0) {
        outcome.result = 1;
        return;
    }

    call(52229, {Is(BeforeWalkFirstValue), Is(BeforeWalkSecondValue)});
    call(52278, {TheCursor, Is(Address(SimRegisterDescriptor())), Is(widenedContext), Is(0), Is(1), Is(0)});
    int32_t status = answer(52278, CursorStarts);
    bool noTableState = choices.Pick({20, 1}) == 1;
    if (noTableState) host.passed[2] = 0;

    int32_t records = choices.Enumerating() ? static_cast<int32_t>(choices.Pick(4)) : static_cast<int32_t>(choices.Value(13));
    for (int32_t i = 0; i < records; ++i) host.records.push_back(DrawRecord(choices));
    host.count = DrawCount(choices, records);

    int32_t count = host.count, index = 0;
    int walks = 0, receives = 0;
    std::string stop;
    for (;;) {
        if (status != 1) break;
        // A null tableState counts as a count of 0.
        if (index >= (noTableState ? 0 : count)) break;
        call(52279, {TheCursor});
        int record = walks++;
        if (record >= records) {
            status = 0;
        } else if (choices.Pick({20, 1}) == 0) {
            status = 1;
        } else {
            status = Draw(choices, WalkStops);
            host.walkStops[record] = status;
        }
        if (status != 1) break;

        std::string description = host.records[record].first;
        for (char &byte : description)
            if (byte == '.') byte = ' ';
        call(52133, {TheDescription}, description);
        std::string line = GoodsLine(TreatedByHost(description), host.records[record].second);
        call(52363, {Is(U(index))});
        call(52359, {Unlooked, Is(static_cast<uint32_t>(line.size()))}, line);
        ++outcome.linesSent;
        if (Low16(U(answer(52359, Sends))) != 0) {
            stop = Stopped(LineNotSent, index);
            break;
        }
        call(52357, {Is(90)});
        int32_t byte = Low16(U(answer(52357, Receives)));
        if (choices.Pick({8, 1}) == 1) {
            count = DrawChangedCount(choices, index);
            host.countAtReceive[receives] = count;
        }
        ++receives;
        if (byte == -1) {
            stop = Stopped(DeviceSilent, index);
            break;
        }
        if (byte == Ack) {
            ++index;
            continue;
        }
        call(52028, {Unlooked, Unlooked, Is(HostBoxStyleQuestion)}, QuestionTitle + "|" + ContinueQuestion);
        int32_t goOn = Low16(U(answer(52028, ContinueAnswers)));
        if (goOn == Yes) {
            ++index;
            continue;
        }
        if (goOn == No) {
            closing();
            outcome.result = 1;
            return;
        }
        break;
    }
    closing();
    if (!stop.empty()) call(52030, {}, stop);
    forward();
}
