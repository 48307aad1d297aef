// A scenario folder: what the simulated host is, what it holds and what the
// person at it answers. scenario.toml (toml++), settings.ini (the host's
// settings store, read by the parser in scenario.cpp) and records.csv (the
// register table, read by the CSV reader), all in UTF-8; texts for the host
// are converted to Mazovia here.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostapi/host_services.h"

// A scenario that cannot be run; what() names the file, and the line where
// there is one: "scenario/records.csv:4: ...".
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SettingEntry {
    std::string section, key, text;  // text in Mazovia
};

struct TableRecord {
    std::string description, text;  // in Mazovia
    int line;                       // in records.csv
};

struct Scenario {
    std::filesystem::path folder;

    // [host]
    intptr_t capabilities = 1;
    std::string buildDate = "Dec 18 2026";
    int16_t tableVersion = 622;
    int16_t registerNumber = 1;
    int16_t context = 1;
    std::vector<int32_t> commands{0x3F00};
    std::optional<int32_t> count;  // tableState's count; none: the number of records

    // [device]
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    int32_t timeUnitMs = 100;  // what one unit of the receive time-out lasts here

    // [questions]
    std::vector<int16_t> answers;
    int16_t answerThen = HostAnswerYes;  // once answers are used up

    std::vector<SettingEntry> settings;
    std::vector<TableRecord> records;
};

// The longest texts a record may have, in Mazovia bytes: the text at offset
// 4 ends where the description begins, and the goods line holds 252 bytes of
// the two together.
inline constexpr std::size_t RecordTextRoom = 137;
inline constexpr std::size_t GoodsLineTextRoom = 252;

// Answers to the host's boxes from their written forms: "yes", "no",
// "other" (the host's ignore, 0x5006) or a number; nothing for another word.
std::optional<int16_t> ParseAnswer(const std::string &word);

Scenario LoadScenario(const std::filesystem::path &folder);
