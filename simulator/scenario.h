// A scenario folder: what the simulated host is, what it holds and what the
// person at it answers. scenario.toml (toml++), settings.ini (the host's
// settings store, read by the parser in scenario.cpp) and records.csv (the
// register table, records.h), all in UTF-8; texts for the host are
// converted to Mazovia here. The records are checked here and read again as
// the host's cursor walks them, so that a long table is never held whole.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/host_services.h"
#include "simhost/default_build_date.h"
#include "simulator/records.h"
#include "simulator/text_file.h"

// How the bytes go on a serial line, as written in scenario.toml ("8N1").
struct LineFraming {
    int dataBits = 8;         // 5 to 8
    char parity = 'N';        // N (none), E (even), O (odd), M (mark), S (space)
    std::string stopBits = "1";  // "1", "1.5" or "2"
};

// The road from the host's link to the device.
enum class LinkRoad { Socket, Serial };

struct SettingEntry {
    std::string section, key, text;  // text in Mazovia
};

struct Scenario {
    std::filesystem::path folder;

    // [host]
    intptr_t capabilities = HostCapabilityRequired;
    std::string buildDate = SimDefaultBuildDate;
    int16_t tableVersion = RegisterTableVersion;
    int16_t registerNumber = 1;
    int16_t context = 1;
    std::vector<int32_t> commands{SendGoodsCommand};
    std::optional<int32_t> count;  // tableState's count; none: the number of records

    // [device]
    LinkRoad link = LinkRoad::Socket;
    LineFraming framing;  // on the serial road
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    int32_t timeUnitMs = 100;  // what one unit of the receive time-out lasts here

    // [questions]
    std::vector<int16_t> answers;
    int16_t answerThen = HostAnswerYes;  // once answers are used up

    std::vector<SettingEntry> settings;
    std::filesystem::path recordsFile;
    RecordsRead records;

    // The simulator's own remarks on what the plug-in will find, which the
    // plug-in does not check (a register without its link entry).
    std::vector<std::string> remarks;
};

// The words that answer the host's boxes, in any case of their letters:
// English, and Polish as the host's users type them (tak, nie).
struct AnswerWord {
    const char *word;
    int16_t answer;
};
inline constexpr AnswerWord AnswerWords[] = {
    {"t", HostAnswerYes}, {"tak", HostAnswerYes}, {"y", HostAnswerYes},   {"yes", HostAnswerYes},
    {"n", HostAnswerNo},  {"nie", HostAnswerNo},  {"no", HostAnswerNo},   {"o", HostAnswerIgnore},
    {"other", HostAnswerIgnore},
};

// Answers to the host's boxes from their written forms: one of the words
// (yes, no, other: the host's ignore, 0x5006) or a number from -32768 to
// 65535; nothing for another word.
std::optional<int16_t> ParseAnswer(const std::string &word);

// Whether an address is on loopback: "localhost", or 127.b.c.d written
// strictly, four decimal numbers from 0 to 255 without signs, blanks or
// leading zeros.
bool IsLoopback(const std::string &address);

// A line's framing from its written form: data bits, parity and stop
// bits, "8N1", "7E2", "8N1.5"; nothing for another form.
std::optional<LineFraming> ParseFraming(const std::string &text);

Scenario LoadScenario(const std::filesystem::path &folder);
