#include "support/transfer_model.h"

#include <algorithm>
#include <climits>
#include <string>

#include "support/host_layout.h"
#include "support/report_texts.h"
#include "support/transfer_texts.h"

const std::vector<int32_t> ServicesAHostMayLack = {52028, 52454, 52373, 52374, 52361, 52355, 52229, 52278, 52279,
                                                   52133, 52363, 52359, 52357, 52281, 52230, 52356, 52030, 52158};

namespace {

// The values that pass between the host and the plug-in, as the host knows them.
constexpr int32_t SendCommand = 0x3F00;
constexpr int32_t RegisterTable = 1;
constexpr int32_t Yes = 0x5001, No = 0x5002, Ignore = 0x5006;
constexpr int32_t QuestionStyle = 14, ReportStyle = 0x700C0;
constexpr int32_t SystemBoxStyle = 0x2012;  // abort, retry, ignore; the error icon; modal to the task
constexpr int32_t IdAbort = 3, IdRetry = 4, IdIgnore = 5;
constexpr int32_t ReadMode = 1;
constexpr int32_t ReplacementRequest = 2;
constexpr int32_t BeforeWalkFirst = 0, BeforeWalkSecond = 262;
constexpr int32_t CursorGoesOn = 1;
constexpr int32_t Ack = 0x06, NothingReceived = -1;
constexpr int32_t ReceiveTimeout = 90;
constexpr int32_t ConvertedCodePage = 1, ConvertedKind = 3;
// The two texts of a line together, its three framing bytes and NUL aside;
// the text at offset 4 up to its room.
constexpr std::size_t LineRoom = host_layout::GoodsLineSize - 4;
constexpr std::size_t RecordTextRoom = 137;
// Field 13's member holds this many characters and its NUL.
constexpr std::size_t Field13Characters = host_layout::Field13Size - 1;
// A report's message leaves the path what its fixed text, a five-digit
// ordinal and the title leave of its buffer.
constexpr std::size_t ReportPathRoom = 285;
constexpr std::size_t ReportTextSize = 508, ReportCaptionSize = 104;
constexpr std::size_t LinkParamsSize = 344;

const std::string ParamKey = "Param";
const std::string ParamFormat = "%d,%d,%d,%d,%d,%d,%s,%d,%d,%d,%d,%d,%s,%d";
const std::string PluginTitle = "Programowanie urz\x86" "dzenia zbiorczego";
const std::string ReportBoxTitle = "Powa\xA7ny b\x92\x86" "d wtyczki";
const std::string ReportFormatBefore = "W module \x02", ReportFormatEntry = "\x01\nbrak wpisu \x02",
                  ReportFormatTitle = "\x01\nWywo\x92" "ano z wtyczki \x02",
                  ReportFormatAfter = "\x01.\n\nB\x92\x86" "d ten mo\xA7na zignorowa\x8D lecz dalsza praca\nprogramu w "
                                      "tych warunkach mo\xA7" "e by\x8D niebezpieczna.\n\nKonieczna jest aktualizacja "
                                      "programu!";

// Where field n of the Param entry (1 to 14) lies in RegisterLinkParams:
// fields 1, 2, 12 and 6; field 7; fields 9, 3, 4 and 5; the value and the
// text the entry does not fill; fields 8 and 14; fields 10 and 11; field 13.
constexpr uint32_t ParamsOffset[15] = {0, 0, 2, 12, 14, 16, 6, 8, 62, 10, 66, 68, 4, 70, 64};

uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }
// A 16-bit answer or argument as its 32-bit slot holds it, the high half aside.
int32_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFF); }

ExpectedArg Is(uint32_t value) { return {ExpectedArg::Exact, value}; }
ExpectedArg At(Place place, int owner, uint32_t offset = 0) { return {ExpectedArg::At, offset, place, owner}; }
const ExpectedArg InImage{ExpectedArg::InImage};
const ExpectedArg OnStack{ExpectedArg::OnStack};
const ExpectedArg Retained{ExpectedArg::Retained};
constexpr int OfTheLoad = -1;

// The Polish letters, Mazovia small, Mazovia capital, Windows-1250 small
// and capital, each in the same order.
const std::string MazoviaSmall = "\x86\x8D\x91\x92\xA4\xA2\x9E\xA6\xA7";
const std::string MazoviaCapital = "\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1";
const std::string WindowsSmall = "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF";
const std::string WindowsCapital = "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";

// What the host's 52158 makes of a text that holds ASCII and Polish letters.
std::string ToWindows(std::string text) {
    for (char &byte : text) {
        std::size_t at = MazoviaSmall.find(byte);
        if (at != std::string::npos) {
            byte = WindowsSmall[at];
            continue;
        }
        at = MazoviaCapital.find(byte);
        if (at != std::string::npos) byte = WindowsCapital[at];
    }
    return text;
}

// The report's message of a missing entry, the value markers blanked.
std::string ReportMessage(const std::string &executablePath, int32_t ordinal) {
    std::string text = ReportFormatBefore + executablePath.substr(0, ReportPathRoom) + ReportFormatEntry +
                       std::to_string(ordinal) + ReportFormatTitle + PluginTitle + ReportFormatAfter;
    for (char &byte : text)
        if (byte == '\x01' || byte == '\x02') byte = ' ';
    return text;
}

// How the simulated host's settings store reads a "%d" field: a decimal
// number after blanks, with its sign, held to 32 bits, its low 16 bits stored.
int16_t StoredNumber(const std::string &field) {
    std::size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
    int64_t value = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
        value = value * 10 + (field[at] - '0');
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int16_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFF);
}

// The fields of an entry as the store hands them: the text split at its
// commas, as many of the fourteen as it has.
std::vector<std::string> EntryFields(const std::string &entry) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        std::size_t comma = entry.find(',', at);
        fields.push_back(entry.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos || fields.size() == 14) break;
        at = comma + 1;
    }
    return fields;
}

// The classes of one answer: each a weight when drawn, and its values.
struct AnswerClass {
    uint32_t weight;
    std::vector<int32_t> values;
};
using Answers = std::vector<AnswerClass>;

int32_t Draw(CaseChoices &choices, const Answers &classes) {
    uint32_t picked;
    if (choices.Enumerating()) {
        picked = choices.Pick(static_cast<uint32_t>(classes.size()));
    } else {
        uint32_t total = 0;
        for (const AnswerClass &c : classes) total += c.weight;
        uint32_t at = choices.Value(total);
        for (picked = 0; at >= classes[picked].weight; ++picked) at -= classes[picked].weight;
    }
    const std::vector<int32_t> &values = classes[picked].values;
    return values[choices.Value(static_cast<uint32_t>(values.size()))];
}

// Values with bits above the low 16 stand in each class of a 16-bit
// answer: the plug-in must look at the low half alone. Status answers of 32
// bits (52278, 52279) have theirs count.
const Answers Commands = {{12, {SendCommand}},
                          {1, {0x3F01, 0, 0x13F00, static_cast<int32_t>(0xFFFF3F00), -1, 0x3F}}};
const Answers BoxAnswers = {{10, {Yes, 0x15001}}, {2, {No, 0x75002}}, {2, {Ignore, 0, 1, 0x5003, -1, 0x5000}}};
const Answers ContinueAnswers = {{5, {Yes, 0x15001}}, {1, {No, 0x35002}}, {1, {Ignore, 0, 0x5003, -1}}};
const Answers ReportAnswers = {{1, {Ignore, 0x15006}}, {1, {Yes, No, 0, 0x5007, -1}}};
const Answers RegisterNumbers = {{1, {1, 7, -1, 0, 32767, -32768, 0x12345}}};
const Answers Opens = {{10, {0, 0x10000, 0x7FFF0000}}, {2, {1, -1, 2, Yes}}};
const Answers CursorStarts = {{10, {CursorGoesOn}}, {1, {0, 2, -1, 0x10001}}};
const Answers WalkStops = {{1, {0, -1, 2, 0x10001}}};
const Answers Sends = {{20, {0, 0x10000}}, {1, {1, -1, 3, 0x100}}};
const Answers Receives = {{12, {Ack, 0x10006}},
                          {1, {NothingReceived, 0xFFFF, 0x3FFFF}},
                          {2, {0x15, 'x', 0, 0xFF, 0x106, 0x600, 0x8000, 0x7E}}};

// A description's or text's bytes: letters mostly, then the bytes that a
// line treats apart (dots, blanks, the framing bytes), other control bytes
// and the Mazovia bytes from 0x80 up, letters and others. Never a NUL.
char DrawByte(CaseChoices &choices) {
    struct ByteClass {
        uint32_t weight;
        std::string bytes;
    };
    static const ByteClass Classes[] = {{6, "abcdefghijklmnopqrstuvwxyz"}, {2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
                                        {2, "0123456789"}, {2, "."}, {2, " "}, {1, "\x01\x04\t"},
                                        {1, "\x02\x06\x15\x7F\r\n\x1B"}, {1, MazoviaSmall}, {1, MazoviaCapital},
                                        {1, "\x80\xFF\xE0\xB0"}};
    constexpr uint32_t Total = 19;
    // One draw for both: the class from the low half, the byte from the high.
    uint64_t drawn = choices.Value64();
    uint32_t at = static_cast<uint32_t>((drawn & 0xFFFFFFFF) * Total >> 32);
    const ByteClass *picked = Classes;
    for (; at >= picked->weight; ++picked) at -= picked->weight;
    return picked->bytes[static_cast<std::size_t>((drawn >> 32) * picked->bytes.size() >> 32)];
}

std::string DrawText(CaseChoices &choices, std::initializer_list<uint32_t> weights,
                     const std::vector<std::pair<uint32_t, uint32_t>> &lengths) {
    const auto &[least, most] = lengths[choices.Weighted(weights)];
    std::string text(least + choices.Value(most - least + 1), ' ');
    for (char &byte : text) byte = DrawByte(choices);
    return text;
}

// A settings text: any bytes but the store's comma, which would end it.
std::string DrawFieldText(CaseChoices &choices, std::size_t length) {
    std::string text(length, ' ');
    for (char &byte : text) {
        byte = DrawByte(choices);
        if (byte == ',') byte = ';';
    }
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

// A "%d" field as a settings store may hold it: numbers inside 16 bits and
// past them, past 32 bits, and texts that are numbers only in part or not.
std::string DrawNumberField(CaseChoices &choices) {
    static const std::string Edges[] = {"32767", "-32768", "0", "-1", "65535", "32768"};
    static const std::string Wide[] = {"70000", "-70000", "2147483647", "-2147483648", "99999999999", "-99999999999",
                                       "4294967295"};
    static const std::string Forms[] = {"", " 12", "+7", "-", "12abc", "0x1F", "\t-3", "007"};
    switch (choices.Weighted({8, 2, 2, 2, 1})) {
    case 0: return std::to_string(static_cast<int32_t>(choices.Value(2000)) - 1000);
    case 1: return Edges[choices.Value(6)];
    case 2: return Wide[choices.Value(7)];
    case 3: return Forms[choices.Value(8)];
    default: return DrawFieldText(choices, choices.Value(6));
    }
}

// A register's Param entry, by its fields; texts of the lengths given.
std::string ComposeEntry(CaseChoices &choices, std::size_t fields, std::size_t field7, std::size_t field13) {
    std::string entry;
    for (std::size_t n = 1; n <= fields; ++n) {
        if (n > 1) entry += ',';
        if (n == 7) {
            entry += DrawFieldText(choices, field7);
        } else if (n == 13) {
            entry += DrawFieldText(choices, field13);
        } else {
            entry += DrawNumberField(choices);
        }
    }
    return entry;
}

// A text field of a length past every room: one letter over and over, as a
// runaway text would stand in a store.
std::string ComposeOverlong(CaseChoices &choices, std::size_t fields, std::size_t field7, std::size_t field13) {
    std::string entry;
    for (std::size_t n = 1; n <= fields; ++n) {
        if (n > 1) entry += ',';
        if (n == 7 || n == 13) {
            entry.append(n == 7 ? field7 : field13, static_cast<char>('A' + choices.Value(26)));
        } else {
            entry += DrawNumberField(choices);
        }
    }
    return entry;
}

// The line as the device must get it: SOH, the description, TAB, the text,
// EOT. Bytes that frame a line go out as blanks inside the texts (a tab
// only in the description, where it would end it); texts longer than the
// line's room together lose the text's end first, then the description's.
std::string GoodsLine(std::string description, std::string text) {
    if (description.size() > LineRoom) description.resize(LineRoom);
    if (description.size() + text.size() > LineRoom) text.resize(LineRoom - description.size());
    for (char &byte : description)
        if (byte == '\x01' || byte == '\x04' || byte == '\t') byte = ' ';
    for (char &byte : text)
        if (byte == '\x01' || byte == '\x04') byte = ' ';
    return "\x01" + description + "\t" + text + "\x04";
}

// The simulated host's record buffer: every byte that a record does not
// fill holds this.
constexpr char RecordFill = '\xE7';

// A text up to its NUL, at most limit bytes.
std::string UpTo(const std::string &bytes, std::size_t limit) {
    return bytes.substr(0, std::min(bytes.find('\0'), limit));
}

// What the simulated host's 52133 does to the description, in the record
// buffer from the description's first byte to the buffer's end: ASCII and
// Polish small letters made capitals up to its NUL, the blanks at its end
// dropped, then growth letters 'G' behind it, and its NUL, as far as the
// buffer reaches.
void TreatDescription(std::string &region, std::size_t growth) {
    std::size_t end = 0, at = 0;
    for (; at < region.size() && region[at] != '\0'; ++at) {
        char &byte = region[at];
        if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
        std::size_t letter = MazoviaSmall.find(byte);
        if (letter != std::string::npos) byte = MazoviaCapital[letter];
        if (byte != ' ') end = at + 1;
    }
    for (std::size_t grown = 0; grown < growth && end < region.size(); ++grown) region[end++] = 'G';
    if (end < region.size()) region[end] = '\0';
}

// Raised in the model where the plug-in raises, or meets an exception that
// it does not catch: the round ends there.
struct RoundEnds {
    RoundRaise raise;
};

enum class Binding { Unbound, Bound, Replaced, Empty };

struct CaseModel {
    CaseChoices &choices;
    CaseKind kind;
    const ModelEnvironment &environment;
    ModelCase &model;
    // The binding enumeration's host: every question yes, the link opens,
    // every line acknowledged, two records; the binding is what varies.
    bool plain = false;
    std::map<int32_t, Binding> bindings;  // of ServicesAHostMayLack, over the load
    bool systemBoxBound = false;          // MessageBoxA, bound at its first call in the load

    // The round being modelled.
    ModelRound *round = nullptr;
    int boxes = 0, walks = 0, receives = 0;
    int32_t count = 0;  // tableState's first member as it stands
    std::vector<bool> transferring;  // by handler call: its transfer under way, its records lent
    // Transfers whose record stands in the buffer, between its fetch and its
    // line (the report of a missing 52133 runs then). The transfer relies on
    // the buffer for the whole walk: a host that started another walk of the
    // table from a box then would take the record from under it (the
    // simulated host refills the buffer as a walk starts), so none does.
    int recordsInUse = 0;
    bool recordsDrawn = false;
    std::set<std::string> sectionsDrawn;

    CaseModel(CaseChoices &c, CaseKind k, const ModelEnvironment &e, ModelCase &m)
        : choices(c), kind(k), environment(e), model(m) {}

    void Call(int caller, int32_t ordinal, std::vector<ExpectedArg> args, std::vector<std::string> texts = {}) {
        round->calls.push_back({ordinal, std::move(args), std::move(texts), caller});
    }
    int32_t Queue(int32_t ordinal, int32_t value) {
        round->answers[ordinal].push_back(value);
        return value;
    }
    int32_t Answer(int32_t ordinal, const Answers &classes, int32_t plainValue) {
        return Queue(ordinal, plain ? plainValue : Drawn(classes));
    }
    // An answer from its classes; from a hostile host, now and then any value at all.
    int32_t Drawn(const Answers &classes) {
        if (kind == CaseKind::Hostile && choices.Weighted({7, 1}) == 1) return static_cast<int32_t>(choices.Value64());
        return Draw(choices, classes);
    }

    // A call of a service through its entry, with the arguments and texts
    // the host must see: the host's answer when the entry is bound (answer
    // runs once the call is made), 0 from its do-nothing function, and the
    // plug-in's exception for an entry that has no target.
    template <typename Answering>
    int32_t Service(int caller, int32_t ordinal, std::vector<ExpectedArg> args, std::vector<std::string> texts,
                    Answering &&answer) {
        auto found = bindings.find(ordinal);
        if (found == bindings.end()) {
            // Bound at the attach, or in the load the cases share.
            Call(caller, ordinal, std::move(args), std::move(texts));
            return answer();
        }
        if (found->second == Binding::Unbound) Bind(caller, ordinal);
        switch (bindings[ordinal]) {
        case Binding::Bound: Call(caller, ordinal, std::move(args), std::move(texts)); return answer();
        case Binding::Replaced: return 0;
        default: throw RoundEnds{{RoundRaise::EmptyEntry, EmptyEntryException, U(ordinal)}};
        }
    }
    int32_t Service(int caller, int32_t ordinal, std::vector<ExpectedArg> args, std::vector<std::string> texts = {}) {
        return Service(caller, ordinal, std::move(args), std::move(texts), [] { return 0; });
    }

    // The first call of an entry: the lookup, and for a service the host
    // lacks the report. The entry has no target while the user is asked.
    void Bind(int caller, int32_t ordinal) {
        model.lookups.push_back(ordinal);
        if (model.missing.count(ordinal) == 0) {
            bindings[ordinal] = Binding::Bound;
            return;
        }
        bindings[ordinal] = Binding::Empty;
        if (Report(caller, ordinal)) bindings[ordinal] = Binding::Replaced;
    }

    // The report of a missing entry: the text and caption converted (not
    // when the conversion is the one missing), then the host's box, or the
    // system's when the host's box is the one missing. Answers whether the
    // user ignored it.
    bool Report(int caller, int32_t ordinal) {
        int report = static_cast<int>(round->reports.size());
        round->reports.push_back({caller, transferring[caller]});
        std::string text = ReportMessage(environment.executablePath, ordinal), caption = ReportCaptionMazovia;
        if (ordinal != 52158) {
            Service(caller, 52158, {At(Place::ReportText, report), At(Place::ReportText, report), Is(ConvertedCodePage),
                                    Is(ConvertedKind)},
                    {text}, [&] {
                        text = ToWindows(text) + std::string(static_cast<std::size_t>(round->conversionGrowth), 'G');
                        return 0;
                    });
            Service(caller, 52158, {At(Place::ReportCaption, report), At(Place::ReportCaption, report),
                                    Is(ConvertedCodePage), Is(ConvertedKind)},
                    {caption}, [&] {
                        caption = ToWindows(caption) + std::string(static_cast<std::size_t>(round->conversionGrowth), 'G');
                        return 0;
                    });
        }
        if (ordinal != 52028) {
            int32_t answer = Service(caller, 52028, {InImage, At(Place::ReportText, report), Is(ReportStyle)},
                                     {ReportBoxTitle, text},
                                     [&] { return Box(caller, [&] { return Queue(52028, Drawn(ReportAnswers)); }); });
            return Low16(answer) == Ignore;
        }
        if (!systemBoxBound) Call(caller, QueryCall, {Is(ReplacementRequest), InImage}, {"MessageBoxA"});
        systemBoxBound = true;
        // Retry shows the box again; enumerated, a few retries, then ignored or not.
        uint32_t retries = choices.Value(3);
        for (;;) {
            Call(caller, SystemBoxCall,
                 {Is(0), At(Place::ReportText, report), At(Place::ReportCaption, report), Is(SystemBoxStyle)},
                 {text, caption});
            int32_t answer;
            if (choices.Enumerating())
                answer = retries-- != 0 ? IdRetry : choices.Pick(2) == 0 ? IdIgnore : IdAbort;
            else if (kind == CaseKind::Hostile && choices.Weighted({7, 1}) == 1)
                answer = static_cast<int32_t>(choices.Value64());
            else
                answer = std::vector<int32_t>{IdRetry, IdIgnore, IdAbort, 1, 0}[choices.Weighted({2, 4, 2, 1, 1})];
            Queue(SystemBoxCall, answer);
            if (answer != IdRetry) return answer == IdIgnore;
        }
    }

    // A box of 52028 as the host shows it: it may call the handler again
    // while it is open, before the user answers (in drawn cases: a path of
    // the enumeration forks on its classes alone).
    template <typename Answering> int32_t Box(int caller, Answering &&answer) {
        int box = boxes++;
        bool hostile = kind == CaseKind::Hostile;
        if (!plain && !choices.Enumerating() && recordsInUse == 0 && Depth(caller) < (hostile ? 3 : 2) &&
            choices.Weighted({hostile ? 7u : 40u, 1}) == 1) {
            HandlerArgs &nested = round->reentries[box] = DrawCall();
            Handler(nested, caller);
        }
        return answer();
    }
    int32_t Box(int caller, const Answers &classes, int32_t plainValue) {
        return Box(caller, [&] { return Answer(52028, classes, plainValue); });
    }
    int Depth(int call) const {
        int depth = 0;
        for (int at = call; round->handlerCalls[at].caller >= 0; at = round->handlerCalls[at].caller) ++depth;
        return depth;
    }

    HandlerArgs DrawCall() {
        HandlerArgs args;
        // The call as the host makes it: 16-bit arguments in 32-bit slots
        // whose upper halves hold whatever the host left there.
        args.passed[0] = U(plain ? SendCommand : Draw(choices, Commands));
        args.passed[1] = (static_cast<uint32_t>(choices.Value64()) & 0xFFFF0000) | choices.Value(0x10000);
        args.passed[2] = environment.tableState[model.blocksAtGuardBefore];
        for (int i = 3; i < 11; ++i) args.passed[i] = static_cast<uint32_t>(choices.Value64());
        return args;
    }

    // The record buffer's room for a description: the longest of the table's.
    std::size_t LongestDescription() const {
        std::size_t longest = 0;
        for (const auto &record : round->records) longest = std::max(longest, record.first.size());
        return longest;
    }

    // The register table's records and its count, drawn at the first walk of the round.
    void DrawRecords() {
        if (recordsDrawn) return;
        recordsDrawn = true;
        if (plain) {
            round->records = {{"first.one", "T1"}, {"second", "T2"}};
            count = round->count = 100;
            return;
        }
        int32_t records = choices.Enumerating() ? static_cast<int32_t>(choices.Pick(4))
                                                : static_cast<int32_t>(choices.Value(kind == CaseKind::Binding ? 4 : 13));
        for (int32_t i = 0; i < records; ++i) round->records.push_back(DrawRecord(choices));
        count = round->count = DrawCount(choices, records);
        if (kind != CaseKind::Hostile) return;
        // A record buffer whose texts run on without their NULs, and a
        // treatment that grows the description; the buffer then has room
        // for at least what a line takes of a description.
        round->unendedRecordText = choices.Weighted({6, 1}) == 1;
        round->unendedDescription = choices.Weighted({6, 1}) == 1;
        round->treatmentGrowth = choices.Weighted({6, 1}) == 1 ? static_cast<int32_t>(choices.Value(300)) : 0;
        if (round->unendedDescription || round->treatmentGrowth != 0)
            round->records.push_back({DrawFieldText(choices, LineRoom + 1 + choices.Value(100)), DrawText(choices, {1}, {{0, 137}})});
    }

    // The Param entry of a section, drawn at its first read in the round:
    // none, a sound one, one cut short or run on, one whose texts overrun
    // what a room on a frame would take, and (drawn alone, now and then)
    // one at and past the rooms' size.
    void DrawEntry(const std::string &section) {
        if (plain || !sectionsDrawn.insert(section).second) return;
        if (kind == CaseKind::Hostile && choices.Weighted({3, 1}) == 1) {
            // Any bytes, commas among them, of any length.
            std::size_t length = std::vector<std::size_t>{choices.Value(40), choices.Value(400), 2000 + choices.Value(5000)}
                [choices.Weighted({4, 4, 1})];
            std::string entry(length, ' ');
            for (char &byte : entry) byte = choices.Weighted({8, 1}) == 1 ? ',' : DrawByte(choices);
            round->settings[section] = entry;
            return;
        }
        switch (choices.Pick({3, 6, 2, 1})) {
        case 0: return;
        case 1: {
            std::size_t field7 = std::vector<std::size_t>{0, 1, 1, 2, 80}[choices.Value(5)];
            std::size_t field13 = choices.Weighted({1, 6, 2}) == 0 ? 0 : choices.Value(301);
            round->settings[section] = ComposeEntry(choices, 14, field7, field13);
            return;
        }
        case 2: {
            // Fewer fields, a comma after the last, or more than fourteen.
            std::size_t fields = 1 + choices.Value(13);
            std::string entry = ComposeEntry(choices, fields, choices.Value(3), choices.Value(40));
            if (choices.Weighted({3, 1}) == 1) entry += ',';
            if (choices.Weighted({3, 1}) == 1)
                entry = ComposeEntry(choices, 14, 1, 10) + "," + DrawNumberField(choices) + ",,x";
            round->settings[section] = entry;
            return;
        }
        default: {
            if (!choices.Enumerating() && choices.Weighted({200, 1}) == 1) {
                // At the rooms' size: the longest that fits, one over, and far over.
                std::size_t length = std::vector<std::size_t>{StoredTextRoom - 1, StoredTextRoom, 1 << 20}[choices.Value(3)];
                bool seven = choices.Pick(2) == 0;
                round->settings[section] = seven ? ComposeOverlong(choices, choices.Pick(2) == 0 ? 7 : 14, length, 5)
                                                 : ComposeOverlong(choices, choices.Pick(2) == 0 ? 13 : 14, 1, length);
                return;
            }
            // Past the 2 KB that a room on the frame once took: field 13 of
            // 4,000 characters, field 7 of 6,000 and of 2,100 ending the
            // entry, and field 7 of 80 with field 13 of 300.
            switch (choices.Value(5)) {
            case 0: round->settings[section] = ComposeOverlong(choices, 14, 1, 4000); return;
            case 1: round->settings[section] = ComposeOverlong(choices, 7, 6000, 0); return;
            case 2: round->settings[section] = ComposeOverlong(choices, 7, 2100, 0); return;
            case 3: round->settings[section] = ComposeOverlong(choices, 14, 80, 300); return;
            default:
                round->settings[section] =
                    ComposeOverlong(choices, 13 + choices.Value(2), 2040 + choices.Value(20), 2040 + choices.Value(300));
                return;
            }
        }
        }
    }

    // One call of the handler, from outside (parent -1) or from inside a
    // box of the handler call parent. Answers the handler's result.
    int32_t Handler(HandlerArgs &args, int parent) {
        int me = static_cast<int>(round->handlerCalls.size());
        round->handlerCalls.push_back({parent, parent >= 0 && transferring[parent]});
        transferring.push_back(false);
        int32_t result = HandlerBody(args, me);
        round->results.push_back(result);
        return result;
    }

    int32_t HandlerBody(HandlerArgs &args, int me) {
        const int32_t command = static_cast<int32_t>(args.passed[0]);
        const int16_t context = static_cast<int16_t>(args.passed[1] & 0xFFFF);
        auto forward = [&] {
            // The host's handler takes the 16-bit arguments as 16 bits.
            std::vector<ExpectedArg> passed;
            for (int i = 0; i < 11; ++i)
                passed.push_back(Is(i == 1 || i == 9 ? U(Low16(static_cast<int32_t>(args.passed[i]))) : args.passed[i]));
            Call(me, HostHandlerCall, std::move(passed));
            return round->handlerResult;
        };

        Service(me, 52256, {Is(RegisterTable)});
        if (command != SendCommand) return forward();
        int32_t send = Low16(Service(me, 52028, {InImage, InImage, Is(QuestionStyle)}, {QuestionTitle, SendQuestion},
                                     [&] { return Box(me, BoxAnswers, Yes); }));
        if (send == No) return 0;
        if (send != Yes) return forward();
        // Without the table's descriptor there is nothing to send from: the
        // transfer ends as when the link does not open.
        if (round->noDescriptor) return 1;
        transferring[me] = true;

        int16_t registerNumber = static_cast<int16_t>(Service(
            me, 52454, {Is(U(context))}, {}, [&] { return Answer(52454, RegisterNumbers, 1); }));
        if (OpenLink(me, registerNumber) != 0) return 1;

        Service(me, 52229, {Is(BeforeWalkFirst), Is(BeforeWalkSecond)});
        int32_t status = Service(me, 52278,
                                 {At(Place::Cursor, me), At(Place::TableDescriptor, OfTheLoad), Is(U(context)), Is(0),
                                  Is(1), Is(0)},
                                 {}, [&] { return Answer(52278, CursorStarts, CursorGoesOn); });
        DrawRecords();
        if (!plain && choices.Pick({20, 1}) == 1) args.passed[2] = 0;
        const bool noTableState = args.passed[2] == 0;

        int32_t index = 0, fetched = 0;
        std::string stop;
        auto closing = [&] {
            Service(me, 52281, {At(Place::Cursor, me)});
            Service(me, 52230, {});
            Service(me, 52356, {});
        };
        for (;;) {
            if (status != CursorGoesOn) break;
            // The count read afresh on each pass; a null tableState counts as 0.
            if (index >= (noTableState ? 0 : count)) break;
            status = Service(me, 52279, {At(Place::Cursor, me)}, {}, [&] {
                int walk = walks++;
                if (fetched >= static_cast<int32_t>(round->records.size())) return 0;
                if (plain || choices.Pick({20, 1}) == 0) return CursorGoesOn;
                return round->walkStops[walk] = Drawn(WalkStops);
            });
            if (status != CursorGoesOn) break;
            const auto &[stored, storedText] = round->records[fetched++];

            // The buffer from the description on, as the host fills it; the
            // record's text as the host leaves it at offset 4, ended or run
            // on into the fill up to the description.
            std::string region = stored;
            if (!round->unendedDescription) region += '\0';
            region.resize(LongestDescription() + (round->unendedDescription ? 0 : 1), RecordFill);
            std::string text = storedText.substr(0, RecordTextRoom);
            if (round->unendedRecordText) text.resize(host_layout::RecordDescription - host_layout::RecordText, RecordFill);
            // Dots go as blanks in the part of the description a line can hold.
            for (std::size_t i = 0; i < LineRoom && region[i] != '\0'; ++i)
                if (region[i] == '.') region[i] = ' ';
            ++recordsInUse;
            Service(me, 52133, {At(Place::RecordBuffer, OfTheLoad, host_layout::RecordDescription)},
                    {UpTo(region, 511), text}, [&] {
                        TreatDescription(region, static_cast<std::size_t>(round->treatmentGrowth));
                        return 0;
                    });
            --recordsInUse;
            std::string line = GoodsLine(UpTo(region, LineRoom), UpTo(text, RecordTextRoom));
            Service(me, 52363, {Is(U(index))});
            bool sentToHost = false;
            int32_t sent = Low16(Service(me, 52359, {At(Place::Line, me), Is(U(static_cast<int32_t>(line.size())))},
                                         {line}, [&] {
                                             sentToHost = true;
                                             return Answer(52359, Sends, 0);
                                         }));
            if (sentToHost) ++round->linesSent;
            if (sent != 0) {
                stop = Stopped(LineNotSent, index);
                break;
            }
            int32_t byte = Low16(Service(me, 52357, {Is(ReceiveTimeout)}, {}, [&] {
                int32_t received = Answer(52357, Receives, Ack);
                if (!plain && choices.Pick({8, 1}) == 1)
                    count = round->countAtReceive[receives] = DrawChangedCount(choices, index);
                ++receives;
                return received;
            }));
            if (byte == NothingReceived) {
                stop = Stopped(DeviceSilent, index);
                break;
            }
            if (byte == Ack) {
                ++index;
                continue;
            }
            int32_t goOn = Low16(Service(me, 52028, {InImage, InImage, Is(QuestionStyle)},
                                         {QuestionTitle, ContinueQuestion},
                                         [&] { return Box(me, ContinueAnswers, Yes); }));
            if (goOn == Yes) {
                ++index;
                continue;
            }
            if (goOn == No) {
                closing();
                return 1;
            }
            break;
        }
        closing();
        if (!stop.empty()) Service(me, 52030, {OnStack}, {stop});
        return forward();
    }

    // Reads the register's entry and opens its link; answers 52355's answer
    // as the plug-in reads it, 16 bits.
    int32_t OpenLink(int me, int16_t registerNumber) {
        const std::string section = "Kasa" + std::to_string(registerNumber);
        DrawEntry(section);
        // The %d fields go to their members of RegisterLinkParams, the %s
        // fields to the rooms of the load; 16 bits each, whatever the text.
        std::vector<ExpectedArg> read = {Is(ReadMode), OnStack, InImage, InImage, OnStack};
        for (int n = 1; n <= 14; ++n)
            read.push_back(n == 7    ? At(Place::Field7Room, OfTheLoad)
                           : n == 13 ? At(Place::Field13Room, OfTheLoad)
                                     : At(Place::LinkParams, me, ParamsOffset[n]));
        Service(me, 52224, std::move(read), {section, ParamKey, ParamFormat});

        int16_t field[15] = {};
        std::string field13;
        auto entry = round->settings.find(section);
        if (entry != round->settings.end()) {
            std::vector<std::string> fields = EntryFields(entry->second);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                int n = static_cast<int>(i) + 1;
                if (n == 7 || n == 13) {
                    // The store copies the text whole: past its room it meets the guard.
                    if (fields[i].size() + 1 > StoredTextRoom)
                        throw RoundEnds{{RoundRaise::RoomOverrun, AccessViolation, 0,
                                         n == 7 ? Place::Field7Room : Place::Field13Room}};
                    if (n == 13) field13 = fields[i].substr(0, Field13Characters);
                } else {
                    field[n] = StoredNumber(fields[i]);
                }
            }
        }
        auto widened = [](int16_t value) { return U(value); };

        int32_t first = Service(me, 52373, {Is(widened(field[1])), Is(widened(field[6])), Is(widened(field[8]))}, {},
                                [&] { return Queue(52373, plain ? 0 : static_cast<int32_t>(choices.Value64())); });
        int32_t second = Service(me, 52374,
                                 {Is(widened(field[1])), At(Place::LinkParams, me, ParamsOffset[13]), Is(widened(field[1])),
                                  Is(0), Is(0), At(Place::RetainedValue, OfTheLoad), Is(0), Retained},
                                 {field13},
                                 [&] { return Queue(52374, plain ? 0 : static_cast<int32_t>(choices.Value64())); });
        // The host finds the descriptor cleared.
        Service(me, 52361,
                {At(Place::LinkDescriptor, me), Is(widened(field[2])), Is(widened(field[10])), Is(widened(field[11])),
                 Is(U(first)), Is(U(second)), Is(0)});
        // Whatever 52361 wrote there, the descriptor holds 0 at offset 48 and
        // an empty text at 50 when the link is opened.
        return Low16(Service(me, 52355, {At(Place::LinkDescriptor, me), Is(0), Is(0)}, {"", ""},
                             [&] { return Answer(52355, Opens, 0); }));
    }

    // One round: the call from outside, the host as it stands for it.
    void Round(ModelRound &r) {
        round = &r;
        boxes = walks = receives = recordsInUse = 0;
        transferring.clear();
        recordsDrawn = false;
        sectionsDrawn.clear();
        count = r.count = 100;
        r.handlerResult = static_cast<int32_t>(choices.Value64());
        r.call = DrawCall();
        if (!plain) {
            r.noDescriptor = choices.Pick({30, 1}) == 1;
            r.settingsReadFails = choices.Weighted({20, 1}) == 1;
        }
        // A conversion that grows the report's texts within their rooms: the
        // message leaves more than this in its room, the caption as much.
        if (kind == CaseKind::Hostile && choices.Weighted({4, 1}) == 1) {
            std::size_t messageLeft = ReportTextSize - 1 - ReportMessage(environment.executablePath, 52028).size();
            std::size_t captionLeft = ReportCaptionSize - 1 - ReportCaptionMazovia.size();
            r.conversionGrowth = static_cast<int32_t>(choices.Value(static_cast<uint32_t>(std::min(messageLeft, captionLeft) + 1)));
        }
        try {
            Handler(r.call, -1);
        } catch (const RoundEnds &ends) {
            r.raise = ends.raise;
        }
    }
};

}  // namespace

std::size_t PlaceSize(Place place) {
    switch (place) {
    case Place::Cursor: return host_layout::CursorSize;
    case Place::LinkParams: return LinkParamsSize;
    case Place::LinkDescriptor: return host_layout::LinkDescriptorSize;
    case Place::Line: return host_layout::GoodsLineSize;
    case Place::ReportText: return ReportTextSize;
    case Place::ReportCaption: return ReportCaptionSize;
    case Place::Field7Room:
    case Place::Field13Room: return StoredTextRoom;
    case Place::RetainedValue: return 4;
    default: return 0;
    }
}

bool OnFrame(Place place) { return place <= Place::ReportCaption; }

const char *PlaceName(Place place) {
    static const char *const Names[PlaceCount] = {"cursor", "link parameters", "link descriptor", "line",
                                                  "report text", "report caption", "field 7's room", "field 13's room",
                                                  "retained value", "table descriptor", "record buffer"};
    return Names[static_cast<int>(place)];
}

void ModelTransfers(CaseChoices &choices, CaseKind kind, const ModelEnvironment &environment, ModelCase &model,
                    uint32_t hostileRounds) {
    CaseModel m(choices, kind, environment, model);
    uint32_t rounds = 1;
    if (kind == CaseKind::Hostile) {
        // A load of its own for many rounds, on a host that now and then
        // lacks services, its blocks at either of their guards.
        model.freshLoad = true;
        model.blocksAtGuardBefore = choices.Pick(2) == 1;
        if (choices.Weighted({2, 1}) == 1)
            for (int32_t ordinal : ServicesAHostMayLack)
                if (choices.Weighted({12, 1}) == 1) model.missing.insert(ordinal);
        for (int32_t ordinal : ServicesAHostMayLack) m.bindings[ordinal] = Binding::Unbound;
        rounds = hostileRounds;
    }
    if (kind == CaseKind::Binding) {
        // Enumerated: each service missing alone or with the conversion,
        // two transfers on the plain host; drawn: any set, one to four
        // calls on hosts drawn as for the transfer.
        model.freshLoad = true;
        if (choices.Enumerating()) {
            m.plain = true;
            const auto &services = ServicesAHostMayLack;
            model.missing.insert(services[choices.Pick(static_cast<uint32_t>(services.size()))]);
            if (choices.Pick(2) == 1) model.missing.insert(52158);
            rounds = 2;
        } else {
            for (int32_t ordinal : ServicesAHostMayLack)
                if (choices.Pick({5, 1}) == 1) model.missing.insert(ordinal);
            rounds = 1 + choices.Value(4);
        }
        for (int32_t ordinal : ServicesAHostMayLack) m.bindings[ordinal] = Binding::Unbound;
    }
    model.rounds.resize(rounds);
    for (ModelRound &round : model.rounds) m.Round(round);
}
