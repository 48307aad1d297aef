// The files by which a starting script and tarvik-sim meet
// (TARVIK_SIM_READY_FILE, TARVIK_SIM_STOP_FILE): a stop that the script
// asked for before tarvik-sim was ready stops the run as Ctrl-C would, and
// the ready file is made either way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

struct StarterCase {
    const char *name;
    bool stopAsked;  // the stop file made before the run starts
    int exitCode;
    const char *result;
};

std::ostream &operator<<(std::ostream &out, const StarterCase &c) { return out << c.name; }

class StarterFiles : public testing::TestWithParam<StarterCase> {};

TEST_P(StarterFiles, AStopAskedBeforeTheRunWasReadyStopsIt) {
    const StarterCase &c = GetParam();
    ScenarioRun run;
    fs::path ready = run.folder.path / "ready", stop = run.folder.path / "stop";
    if (c.stopAsked) WriteFile(stop, "");
    ::setenv("TARVIK_SIM_READY_FILE", ("Z:" + ready.string()).c_str(), 1);
    ::setenv("TARVIK_SIM_STOP_FILE", ("Z:" + stop.string()).c_str(), 1);
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, c.exitCode) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr(std::string("result: ") + c.result));
    EXPECT_TRUE(fs::exists(ready));
    // A stop before the plug-in was loaded leaves it unloaded: no attach.
    EXPECT_EQ(sim.out.find("attach:") == std::string::npos, c.stopAsked) << sim.out;
    EXPECT_EQ(ReadFile(device.goods), c.stopAsked ? "" : GoodsList(ExampleGoods, AllOf(ExampleGoods)));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StarterFiles,
    testing::Values(StarterCase{"StopAsked", true, 4,
                                "interrupted (Ctrl-C, SIGINT or SIGTERM) before the plug-in was loaded\n"},
                    StarterCase{"NoStopAsked", false, 0,
                                "the record index reached the count 8: closed, passed on (8 sent, 8 with ACK)\n"}),
    [](const testing::TestParamInfo<StarterCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
