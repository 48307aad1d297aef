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

// A copy of the example scenario, in a folder of that name.
struct ScenarioRun {
    TempFolder folder;
    std::filesystem::path scenario;

    explicit ScenarioRun(const std::string &name = "scenario");
};

}  // namespace simtest
