// What the device stored beside what went through with ACK, as
// run-scenario.sh's summary tells it: a stop that ends the wait for an
// answer leaves the device holding the record whose line went out, on
// either road, and the summary says which and why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "scenario_run.h"
#include "serial_line.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using namespace std::chrono_literals;

// A native build folder whose device-sim stores each record as it comes
// and answers it only an hour later, and names the files it was given.
struct SlowDeviceBuild {
    TempFolder folder;
    fs::path arguments = folder.path / "devicesim" / "arguments";

    SlowDeviceBuild() {
        fs::path program = folder.path / "devicesim" / "device-sim";
        WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"${0%/*}/arguments\"\nexec '" DEVICE_SIM_PATH
                           "' --answer-delay 3600000 \"$@\"\n");
        fs::permissions(program, fs::perms::owner_all);
    }

    // The goods list it writes, once it runs.
    fs::path Goods() const {
        std::istringstream given(ReadFile(arguments));
        for (std::string argument; std::getline(given, argument);)
            if (argument == "--out" && std::getline(given, argument)) return argument;
        return {};
    }
};

struct StoredCase {
    const char *name;
    bool serial;
};

class AStopBeforeTheAnswer : public testing::TestWithParam<StoredCase> {};

TEST_P(AStopBeforeTheAnswer, LeavesTheDeviceHoldingTheRecordAndTheSummarySaysWhy) {
    const StoredCase &c = GetParam();
    if (c.serial) {
        TempFolder folder;
        SerialLine probe(folder.path);
        if (!probe.failure.empty()) GTEST_SKIP() << probe.failure;
    }
    ScenarioRun run;
    // A wait for the answer (90 units of 10 s) that only the stop ends.
    WriteFile(run.scenario / "scenario.toml", "[device]\ntime_unit_ms = 10000\n");
    SlowDeviceBuild device;
    ::setenv("KVX_WINDOWS_BUILD", WINDOWS_BUILD, 1);
    ::setenv("KVX_NATIVE_BUILD", device.folder.path.c_str(), 1);
    std::vector<std::string> argv{RUN_SCENARIO_PATH, run.scenario.string()};
    if (c.serial) argv.push_back("--serial");
    Background script(argv, run.folder.path, "run-scenario");
    ::setenv("KVX_NATIVE_BUILD", NATIVE_BUILD, 1);
    // Until the device holds the first record, its answer an hour away.
    bool stored = false;
    for (auto deadline = std::chrono::steady_clock::now() + 120s; !stored && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        fs::path goods = device.Goods();
        stored = !goods.empty() && ReadFile(goods).find('\n') != std::string::npos;
    }
    ASSERT_TRUE(stored) << ReadFile(script.out) << ReadFile(script.err);
    ::kill(script.pid, SIGTERM);
    int code = script.Wait(120s);

    std::string out = ReadFile(script.out);
    EXPECT_EQ(code, 4) << out << ReadFile(script.err);
    EXPECT_THAT(out, HasSubstr("result: interrupted (Ctrl-C, SIGINT or SIGTERM): closed (1 sent, 0 with ACK)"));
    EXPECT_THAT(out, HasSubstr("  stopped:                at record 1 (records.csv:2): no answer, the run was "
                               "interrupted (Ctrl-C, SIGINT or SIGTERM)\n"));
    EXPECT_THAT(out, HasSubstr("  the device stored:      1 record (device-sim's goods list), but 0 went through "
                               "with ACK: it stored record 1 (records.csv:2) too, whose line went out and whose "
                               "answer the stop did not wait for\n"));
    EXPECT_THAT(out, HasSubstr("goods list device-sim received (1 records):\n  M\xC4\x84KA PSZENNA TYP 450 1KG\t"));
}

INSTANTIATE_TEST_SUITE_P(Summary, AStopBeforeTheAnswer,
                         testing::Values(StoredCase{"OnTheSocket", false}, StoredCase{"OnALine", true}),
                         [](const testing::TestParamInfo<StoredCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
