// A stop that must stop and a kill that must leave nothing: run-scenario.sh
// stopped at each step of its start, started with SIGINT ignored, and
// killed outright.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "scenario_run.h"
#include "script_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

const char *const Interrupted[] = {"run-scenario: interrupted before tarvik-sim ran: nothing sent",
                                   "result: interrupted (Ctrl-C, SIGINT or SIGTERM)"};

struct StepsCase {
    const char *name;
    int signal;
    bool serial;
};

class StepsOfTheStart : public testing::TestWithParam<StepsCase> {};

// A stop to the script's whole process group, as Ctrl-C at a terminal or
// timeout sends it, while each command of the start in turn is held: the
// signal reaches no command (the script alone takes it, wherever it is),
// and every run ends with 4, nothing sent, nothing left.
TEST_P(StepsOfTheStart, EachStepStopsTheRunAndTheSignalReachesNoCommand) {
    const StepsCase &c = GetParam();
    for (long hold = 1;; ++hold) {
        SCOPED_TRACE("held at step " + std::to_string(hold));
        GatedRun gated(std::to_string(hold), c.serial ? std::vector<std::string>{"--serial"} : std::vector<std::string>{}, 300);
        ASSERT_TRUE(Within(120s, [&] { return gated.Held() || gated.Ended(); })) << gated.Log();
        if (!gated.Held()) {
            // Fewer steps than that: the run went to its end.
            EXPECT_GT(hold, 1) << ReadFile(gated.script->err);
            break;
        }
        std::vector<Step> steps = gated.Steps();
        long sim = 0;
        for (const Step &step : steps)
            if (sim == 0 && step.command.rfind("wine ", 0) == 0 && step.command.find("tarvik-sim.exe") != std::string::npos)
                sim = step.number;
        // Past tarvik-sim's start: the start has no more steps.
        if (sim != 0 && sim < hold) {
            gated.Release();
            break;
        }
        ::kill(-gated.script->pid, c.signal);
        gated.Release();
        int code = gated.script->Wait(120s);

        std::string out = ReadFile(gated.script->out), err = ReadFile(gated.script->err), log = gated.Log();
        std::string held;
        for (const Step &step : steps)
            if (step.number == hold) held = step.command;
        SCOPED_TRACE("the held step: " + held);
        EXPECT_EQ(code, 4) << out << err;
        // The command that starts the run, should the signal end it before the
        // run's own handler is there, leaves the script to tell the stop;
        // unless bash lost that command's end (it may, when a signal comes
        // as a child ends): then only the exit code does.
        bool startsTheRun = held.rfind("setsid /bin/bash " RUN_SCENARIO_PATH, 0) == 0;
        if (!startsTheRun || !(out + err).empty()) {
            EXPECT_THAT(out + err, AnyOf(HasSubstr(Interrupted[0]), HasSubstr(Interrupted[1])));
        }
        EXPECT_THAT(out, Not(HasSubstr("(300 sent")));
        // The one command a group signal may reach: the one that starts the
        // run in a session of its own, until it has made it (a SIGTERM ends
        // it there, and the script tells a stop).
        std::vector<Step> all = gated.Steps();
        std::smatch reached;
        for (auto at = log.cbegin(); std::regex_search(at, log.cend(), reached, std::regex(R"(reached (\d+) by)"));
             at = reached.suffix().first) {
            std::string command;
            for (const Step &step : all)
                if (step.pid == std::stoi(reached[1])) command = step.command;
            EXPECT_EQ(command.rfind("setsid /bin/bash " RUN_SCENARIO_PATH, 0), 0u) << "reached: " << command << "\n" << log;
        }
        EXPECT_THAT(err, Not(HasSubstr("Terminated")));
        EXPECT_TRUE(Within(60s, [&] {
            for (const Step &step : all)
                if (Running(step.pid)) return false;
            return true;
        })) << log;
        EXPECT_THAT(WorkFoldersIn(gated.temporary.path), testing::IsEmpty());
        if (HasFailure() || sim == hold) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StepsOfTheStart,
                         testing::Values(StepsCase{"SigintOnTheSocketRoad", SIGINT, false},
                                         StepsCase{"SigtermOnALine", SIGTERM, true}),
                         [](const testing::TestParamInfo<StepsCase> &info) { return std::string(info.param.name); });

// Started as a background job of a script is (bash -c 'run-scenario.sh &
// ...; kill -INT $!'), with SIGINT ignored: a SIGINT to it stops it all
// the same.
struct IgnoredCase {
    const char *name;
    bool midTransfer;  // else as soon as the script is under way
};

class SigintIgnoredAtTheStart : public testing::TestWithParam<IgnoredCase> {};

TEST_P(SigintIgnoredAtTheStart, StillStopsTheRun) {
    ScenarioRun run;
    WriteRecords(run, 30000);
    std::vector<std::string> argv = Script({run.scenario.string()});
    argv.insert(argv.begin(), {"/bin/bash", "-c", "trap '' INT; exec \"$0\" \"$@\""});
    Background script(argv, run.folder.path, "run-scenario");
    if (GetParam().midTransfer) {
        ASSERT_TRUE(script.WaitForOutput("sent 3000 of 30000 records", 120s)) << ReadFile(script.out);
    } else {
        ASSERT_TRUE(WaitUntilUnderWay(script.pid));
    }
    ::kill(script.pid, SIGINT);
    int code = script.Wait(120s);

    std::string out = ReadFile(script.out), err = ReadFile(script.err);
    EXPECT_EQ(code, 4) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0) << err;
    EXPECT_THAT(out + err, AnyOf(HasSubstr(Interrupted[0]), HasSubstr(Interrupted[1])));
    EXPECT_THAT(out, Not(HasSubstr("(30000 sent")));
}

INSTANTIATE_TEST_SUITE_P(Stops, SigintIgnoredAtTheStart,
                         testing::Values(IgnoredCase{"MidTransfer", true}, IgnoredCase{"AtTheStart", false}),
                         [](const testing::TestParamInfo<IgnoredCase> &info) { return std::string(info.param.name); });

// SIGKILL, which no script can take: of the script alone (its reaper stops
// the run in order), or of the script and the run it started (its reaper
// ends each of the run's processes). Either way nothing of the run is left
// and the evidence is in the --keep folder.
struct KillCase {
    const char *name;
    bool alsoTheRun;
};

class KilledOutright : public testing::TestWithParam<KillCase> {};

TEST_P(KilledOutright, LeavesNothingAndKeepsTheEvidence) {
    ScenarioRun run;
    WriteRecords(run, 30000);
    SilentAfter(run, 3000);
    TempFolder temporary;
    fs::path keep = run.folder.path / "kept";
    std::vector<std::string> argv = Script({run.scenario.string(), "--keep", keep.string()});
    argv.insert(argv.begin(), {"/usr/bin/env", "TMPDIR=" + temporary.path.string()});
    Background script(argv, run.folder.path, "run-scenario");
    ASSERT_TRUE(script.WaitForOutput("sent 3000 of 30000 records", 120s)) << ReadFile(script.out);
    pid_t sim = TarvikSimOf(script.pid);
    ASSERT_GT(sim, 0);
    fs::path runFolder = fs::path(EnvironmentOf(sim, "WINEPREFIX")).parent_path();
    std::vector<Seen> started = SeenNow(Descendants(script.pid));
    ::kill(script.pid, SIGKILL);
    // The run: the script's child that reads the script too (its reaper,
    // the run's own child, is left to do its work).
    if (GetParam().alsoTheRun)
        for (const Seen &process : started)
            if (ParentOf(process.pid) == script.pid &&
                CommandLine(process.pid).find("run-scenario.sh") != std::string::npos)
                ::kill(process.pid, SIGKILL);
    EXPECT_EQ(script.Wait(10s), 128 + SIGKILL);

    auto gone = [&] {
        for (const Seen &process : started)
            if (Running(process)) return false;
        return !fs::exists(runFolder) && WorkFoldersIn(temporary.path).empty();
    };
    EXPECT_TRUE(Within(120s, gone));
    for (const Seen &process : started)
        EXPECT_FALSE(Running(process)) << process.pid << ": " << CommandLine(process.pid);
    EXPECT_FALSE(fs::exists(runFolder)) << runFolder;
    EXPECT_THAT(WorkFoldersIn(temporary.path), testing::IsEmpty());
    for (const char *kept : {"trace.txt", "device-sim.log", "goods.txt", "goods.raw"})
        EXPECT_TRUE(fs::exists(keep / kept)) << kept;
    std::string goods = ReadFile(keep / "goods.txt");
    EXPECT_GE(std::count(goods.begin(), goods.end(), '\n'), 3000);
    if (!GetParam().alsoTheRun) {
        EXPECT_THAT(ReadFile(keep / "trace.txt"), HasSubstr(Interrupted[1]));
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, KilledOutright,
                         testing::Values(KillCase{"TheScript", false}, KillCase{"TheScriptAndItsRun", true}),
                         [](const testing::TestParamInfo<KillCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
