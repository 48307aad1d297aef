/*
 * Gives each test a private copy of the example scenario and the means to state what the device
 * should hold after a run. GoodsList passes the chosen records through Received, which turns a
 * record as the scenario writes it into a line of the device's list; AllOf supplies the indices
 * when all are meant. A further check judges the report of a run whose second record got no
 * answer.
 */
#include "scenario_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <utility>

namespace simtest {

const std::vector<Goods> ExampleGoods{
    {"Mąka pszenna typ 450 1kg", "1;3,49;B"}, {"Cukier biały 1kg", "2;4,19;B"},
    {"Masło ekstra 82% 200g", "3;7,99;B"},    {"Chleb żytni 0.5kg", "4;5,20;B"},
    {"Jabłka Ligol luz.", "5;3,99;B"},        {"Żurek śląski 0.5l", "6;6,49;B"},
    {"Ser żółty Gouda plastry", "7;8,29;B"},  {"Woda źródlana 1.5l", "8;1,89;A"},
};

std::string Received(const Goods &goods) {
    static const std::pair<std::string, std::string> Polish[] = {
        {"ą", "Ą"}, {"ć", "Ć"}, {"ę", "Ę"}, {"ł", "Ł"}, {"ń", "Ń"}, {"ó", "Ó"}, {"ś", "Ś"}, {"ź", "Ź"}, {"ż", "Ż"}};
    std::string description;
    for (std::size_t i = 0; i < goods.description.size(); ++i) {
        char c = goods.description[i];
        // Each Polish letter takes two bytes in UTF-8, so two are compared and the second is
        // skipped after a match.
        auto small = std::find_if(std::begin(Polish), std::end(Polish),
                                  [&](const auto &pair) { return goods.description.compare(i, 2, pair.first) == 0; });
        if (small != std::end(Polish)) {
            description += small->second;
            ++i;
        } else {
            // "Chleb żytni 0.5kg" becomes "CHLEB ŻYTNI 0 5KG".
            description += c == '.' ? ' ' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    // "Jabłka Ligol luz." would end in a blank from its full stop; it is cut here. A description
    // of blanks alone becomes empty.
    description.erase(description.find_last_not_of(' ') + 1);
    return description + "\t" + goods.text + "\n";
}

std::string GoodsList(const std::vector<Goods> &goods, std::vector<std::size_t> which) {
    std::string list;
    // The order of the indices is the order of the lines, and each must be below goods.size(), as
    // nothing checks it.
    for (std::size_t i : which) list += Received(goods[i]);
    return list;
}

std::vector<std::size_t> AllOf(const std::vector<Goods> &goods) {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < goods.size(); ++i) all.push_back(i);
    return all;
}

void ExpectTheWaitLastedItsTimeOut(int exitCode, const std::string &out) {
    EXPECT_EQ(exitCode, 1) << out;
    EXPECT_THAT(out, testing::HasSubstr("<- 0x06 ACK\n  -> line 2:"));
    std::smatch waited;
    ASSERT_TRUE(std::regex_search(out, waited, std::regex(R"(<- nothing in (\d+) ms \(time-out 90 x 20 ms\) )"
                                                          R"(for record 2 \(records\.csv:3\)\n)")))
        << out;
    const int timeOutMs = 90 * LateUnitMs;
    EXPECT_GE(std::stoi(waited[1]), timeOutMs) << out;
    // A loaded machine may add to a wait, but not a time-out's worth thrice over.
    EXPECT_LT(std::stoi(waited[1]), 4 * timeOutMs) << out;
    EXPECT_THAT(out, testing::HasSubstr("result: no byte received (time-out): closed, passed on (2 sent, 1 with ACK)"));
}

// The folder must be initialised before the scenario path built from it. The cast makes the name
// count as UTF-8 whatever the locale.
ScenarioRun::ScenarioRun(const std::string &name)
    : scenario(folder.path / std::filesystem::path(reinterpret_cast<const char8_t *>(name.c_str()))) {
    std::filesystem::copy(EXAMPLE_SCENARIO, scenario, std::filesystem::copy_options::recursive);
}

}  // namespace simtest
