// The suite's own check at its end (scripts/wine-leftovers.sh): processes
// left in a prefix of the suite's folder are found by the prefix they were
// started in, whoever their parent is now, named with the test that started
// them, and left running; those of another folder, another suite's, are
// not looked at; one on its way out is waited for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// A process in that prefix, started by that test, whose parent has gone:
// no one's child, as Wine's services and a killed run's reaper are.
struct Orphan {
    pid_t pid = -1;

    Orphan(const fs::path &prefix, const std::string &test, const std::string &command = "sleep 600") {
        Finished started = RunProgram({"/bin/sh", "-c",
                                       "export WINEPREFIX=\"$0\" KVX_TEST_NAME=\"$1\"; eval \"setsid $2 </dev/null "
                                       ">/dev/null 2>&1 &\"; echo $!",
                                       prefix.string(), test, command});
        pid = std::stoi(started.out);
    }
    // Its session: what it started goes with it.
    ~Orphan() { ::kill(-pid, SIGKILL); }
    Orphan(const Orphan &) = delete;
    Orphan &operator=(const Orphan &) = delete;

    bool Alive() const { return ::kill(pid, 0) == 0; }
};

Finished Check(const fs::path &folder, int waitSeconds) {
    return RunProgram({"/bin/bash", SOURCE_DIR "/scripts/wine-leftovers.sh", "--wait", std::to_string(waitSeconds),
                       folder.string()});
}

TEST(Leftovers, InTheSuitesFolderAreNamedWithTheirPrefixAndTestAndLeftRunning) {
    TempFolder suite, otherSuite;
    fs::path prefix = suite.path / "runs" / "tmp.1.2" / "prefix";
    Orphan left(prefix, "Runs.AKilledRun (build/native/simulator/tests/simulator_tests)");
    Orphan others(otherSuite.path / "runs" / "tmp.3.4" / "prefix", "Runs.AnotherSuitesRun");
    Finished check = Check(suite.path, 1);

    EXPECT_EQ(check.exitCode, 1) << check.err;
    EXPECT_THAT(check.err, HasSubstr("wine-leftovers: processes alive in the prefixes of " + suite.path.string() +
                                     ":\n  prefix " + prefix.string() +
                                     ", started by Runs.AKilledRun (build/native/simulator/tests/simulator_tests):\n"
                                     "    " + std::to_string(left.pid) + " sleep 600\n"));
    EXPECT_THAT(check.err, Not(HasSubstr(std::to_string(others.pid))));
    EXPECT_THAT(check.err, Not(HasSubstr("AnotherSuitesRun")));
    EXPECT_TRUE(left.Alive()) << "the check ends nothing";
    EXPECT_TRUE(others.Alive());
}

// A reaper is a bash -c script of many lines: each process keeps to its
// own line, under its prefix.
TEST(Leftovers, WhoseCommandLineHoldsNewlinesAndTabsAreToldOnOneLine) {
    TempFolder suite;
    fs::path prefix = suite.path / "runs" / "tmp.1.2" / "prefix";
    Orphan left(prefix, "Runs.AKilledRun", "bash -c 'sleep 600\n\t:' reaper");
    Finished check = Check(suite.path, 1);

    EXPECT_EQ(check.exitCode, 1) << check.err;
    EXPECT_THAT(check.err, HasSubstr("\n  prefix " + prefix.string() + ", started by Runs.AKilledRun:\n    "));
    EXPECT_THAT(check.err, HasSubstr("\n    " + std::to_string(left.pid) + " bash -c sleep 600  : reaper\n"));
}

TEST(Leftovers, OfAnotherSuitesFolderAreNotLookedAt) {
    TempFolder suite, otherSuite;
    fs::create_directories(suite.path / "runs");
    Orphan others(otherSuite.path / "runs" / "tmp.3.4" / "prefix", "Runs.AnotherSuitesRun");
    // A folder whose name begins as the suite's does is another folder.
    Orphan beside(suite.path.string() + "-beside/prefix", "Runs.BesideIt");
    Finished check = Check(suite.path, 1);

    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(check.err, "");
    EXPECT_TRUE(others.Alive());
}

TEST(Leftovers, OnTheirWayOutAreWaitedFor) {
    TempFolder suite;
    auto going = std::make_unique<Orphan>(suite.path / "runs" / "tmp.1.2" / "prefix", "Runs.ARunEnding");
    Background check({"/bin/bash", SOURCE_DIR "/scripts/wine-leftovers.sh", suite.path.string()}, suite.path, "check");
    for (int i = 0; i < 3000 && ReadFile(check.err).find("waiting for 1 processes") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_THAT(ReadFile(check.err), HasSubstr("wine-leftovers: waiting for 1 processes in the prefixes of " +
                                               suite.path.string() + " to end\n"));
    going.reset();
    EXPECT_EQ(check.Wait(), 0) << ReadFile(check.err);
}

}  // namespace
}  // namespace simtest
