// The example scenario's goods, what the device should receive of them, and
// a copy of the example for a test to change.
#pragma once
#include <string>
#include <vector>

#include "processes.h"

namespace simtest {

struct Goods {
    std::string description, text;
};

// The example's records, as records.csv gives them in UTF-8.
extern const std::vector<Goods> ExampleGoods;

// What the device should receive of a record, as its goods list shows it:
// the plug-in turns the dots of the description to blanks, and the
// simulated 52133 turns its small letters, ASCII and Polish, to capitals
// and drops the blanks at its end.
std::string Received(const Goods &goods);
std::string GoodsList(const std::vector<Goods> &goods, std::vector<std::size_t> which);
std::vector<std::size_t> AllOf(const std::vector<Goods> &goods);

// A run whose device answers the first record late and the second not at
// all: scenario.toml's lines (two records, a time unit of LateUnitMs, which
// no fixed factor of the tests' usual 10 ms gives) and device-sim's script
// and answer delay, well within the time-out of 90 units.
inline constexpr int LateUnitMs = 20, LateAnswerMs = 1200;
inline const std::string LateToml = "[host]\ncount = 2\n[device]\ntime_unit_ms = 20\n";
inline const std::string LateScript = "ack,silent";
// Checks its trace: the late ACK taken, the silence told with a wait as
// measured that lasted the whole time-out (and not many times more).
void ExpectTheWaitLastedItsTimeOut(int exitCode, const std::string &out);

// A copy of the example scenario, in a folder of that name.
struct ScenarioRun {
    TempFolder folder;
    std::filesystem::path scenario;

    explicit ScenarioRun(const std::string &name = "scenario");
};

}  // namespace simtest
