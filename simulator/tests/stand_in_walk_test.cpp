// tarvik-sim hosting a stand-in plug-in given with --plugin
// (walking_plugin.cpp) that waits for each answer as long as the test asks,
// as the real plug-in never does, and ends the walk after as many lines as
// the test asks: the wait as the port and the socket take it, and the end
// as the run tells it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "processes.h"
#include "scenario_run.h"
#include "serial_line.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

struct WalkCase {
    const char *name;
    bool serial;
    const char *lines, *wait;  // the stand-in's: lines before it ends the walk, the units it waits for each answer
    const char *toml;          // the scenario's
    const char *deviceScript;
    int answerDelayMs;
    int exitCode;
    const char *trace, *result;
};

std::ostream &operator<<(std::ostream &out, const WalkCase &c) { return out << c.name; }

class StandInWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(StandInWalk, IsToldAsTheHostSawIt) {
    const WalkCase &c = GetParam();
    ScenarioRun run;
    std::optional<SerialLine> line;
    std::vector<std::string> link;
    if (c.serial) {
        line.emplace(run.folder.path);
        if (!line->failure.empty()) GTEST_SKIP() << line->failure;
        ::setenv("KVX_STAND_IN_PORT", line->port.c_str(), 1);
    }
    WriteFile(run.scenario / "scenario.toml", c.toml);
    ::setenv("KVX_STAND_IN_LINES", c.lines, 1);
    ::setenv("KVX_STAND_IN_WAIT", c.wait, 1);
    DeviceSim device(run.folder.path, c.deviceScript, c.serial ? line->deviceEnd : fs::path(), 9600,
                     c.answerDelayMs);
    if (!c.serial) link = {"--port", std::to_string(device.port)};
    std::vector<std::string> arguments{run.scenario.string(), "--plugin",
                                       std::string(WINDOWS_BUILD) + "/stand-ins/walking_plugin.dll"};
    arguments.insert(arguments.end(), link.begin(), link.end());
    Finished sim = RunProgram(TarvikSim(arguments));
    device.Stop();

    EXPECT_EQ(sim.exitCode, c.exitCode) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr(c.trace));
    EXPECT_THAT(sim.out, HasSubstr(std::string("result: ") + c.result + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StandInWalk,
    testing::Values(
        // Every line acknowledged, but not every record sent: no transfer that went through.
        WalkCase{"EndsTheWalkShortOfTheCount", false, "2", "90", "", "", 0, 1,
                 "  stopped:                before record 3: the plug-in ended the walk\n",
                 "the plug-in ended the walk after 2 of the count 8: closed (2 sent, 2 with ACK)"},
        // A wait of 0 is the shortest the port can wait, not no time-out at all.
        WalkCase{"WaitsNothingOnASilentLine", true, "1", "0", "[device]\nlink = \"serial\"\ntime_unit_ms = 10\n", "silent", 0, 1,
                 "(time-out 0 x 10 ms) for record 1", "no byte received (time-out): closed (1 sent, 0 with ACK)"},
        // 1431655766 units of 3 ms are 2 ms past 32 bits of milliseconds:
        // the answer that comes 1.2 s late is still waited for.
        WalkCase{"WaitsPast32BitsOfMilliseconds", true, "1", "1431655766", "[host]\ncount = 1\n[device]\nlink = \"serial\"\ntime_unit_ms = 3\n",
                 "", 1200, 0, "  <- 0x06 ACK\n",
                 "the record index reached the count 1: closed (1 sent, 1 with ACK)"}),
    [](const testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
