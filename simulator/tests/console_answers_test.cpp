// Answers piped into tarvik-sim -i as a Windows tool writes them: a line's
// carriage return is no part of the answer, at the end of the input too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

using testing::HasSubstr;

struct PipedCase {
    const char *name;
    const char *typed;  // printf's format
};

std::ostream &operator<<(std::ostream &out, const PipedCase &c) { return out << c.name; }

class PipedAnswers : public testing::TestWithParam<PipedCase> {};

TEST_P(PipedAnswers, EndingInACarriageReturnAreTaken) {
    const PipedCase &c = GetParam();
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    std::vector<std::string> argv = TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-i"});
    argv.insert(argv.begin(), {"/bin/sh", "-c", std::string("printf '") + c.typed + "' | \"$0\" \"$@\""});
    Finished sim = RunProgram(argv);
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("  answer: yes (0x5001)\n"));
    EXPECT_EQ(sim.out.find("not an answer"), std::string::npos) << sim.out;
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, AllOf(ExampleGoods)));
}

INSTANTIATE_TEST_SUITE_P(Console, PipedAnswers,
                         testing::Values(PipedCase{"CarriageReturnLineFeed", "t\\r\\n"},
                                         PipedCase{"CarriageReturnAtTheEndOfTheInput", "t\\r"}),
                         [](const testing::TestParamInfo<PipedCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
