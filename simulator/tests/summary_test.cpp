// The summary at a run's end, where it names records: of those that went on
// after a NAK it names the first ten and counts the rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

using testing::HasSubstr;

struct NamedCase {
    const char *name;
    int letPass;
    const char *more;  // after the records named
};

std::ostream &operator<<(std::ostream &out, const NamedCase &c) { return out << c.name; }

class RecordsNamed : public testing::TestWithParam<NamedCase> {};

TEST_P(RecordsNamed, AreTheFirstTenLetPassAfterANakAndTheRestCounted) {
    const NamedCase &c = GetParam();
    ScenarioRun run;
    std::string csv = "description,text\n", named;
    for (int i = 1; i <= c.letPass; ++i) {
        csv += "Towar " + std::to_string(i) + "," + std::to_string(i) + "\n";
        if (i <= 10)
            named += std::string(i == 1 ? ": " : ", ") + "record " + std::to_string(i) + " (records.csv:" +
                     std::to_string(i + 1) + ")";
    }
    WriteFile(run.scenario / "records.csv", csv);
    WriteFile(run.scenario / "scenario.toml", "[questions]\nthen = \"yes\"\n");
    DeviceSim device(run.folder.path, "nak*" + std::to_string(c.letPass));
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("  went through with ACK:  0\n"
                                   "  went on after NAK:      " + std::to_string(c.letPass) + named + c.more + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Summary, RecordsNamed,
                         testing::Values(NamedCase{"Ten", 10, ""}, NamedCase{"Eleven", 11, " and 1 more"},
                                         NamedCase{"Twelve", 12, " and 2 more"}),
                         [](const testing::TestParamInfo<NamedCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
