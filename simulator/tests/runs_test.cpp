// run-scenario.sh as a person or another script runs it: runs side by side
// that do not touch each other, a stop at any moment, a run that ends
// without its result, what it leaves behind (nothing), its command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "scenario_run.h"
#include "script_run.h"
#include "serial_line.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

TEST(Runs, TwoMainJobsAtOnceInOneCloneEachSendEveryLine) {
    ScenarioRun big("big"), small("small");
    WriteRecords(big, 30000);
    Background first(Script({big.scenario.string()}), big.folder.path, "first");
    ASSERT_TRUE(first.WaitForOutput("sent 3000 of 30000 records", 120s)) << ReadFile(first.out);
    // The second starts, runs and ends while the first still sends.
    Finished second = RunProgram(Script({small.scenario.string()}), 120s);
    int code = first.Wait(180s);

    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr("(8 sent, 8 with ACK)"));
    EXPECT_THAT(second.out, HasSubstr("goods list device-sim received (8 records)"));
    std::string out = ReadFile(first.out);
    EXPECT_EQ(code, 0) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0) << ReadFile(first.err);
    EXPECT_THAT(out, HasSubstr("(30000 sent, 30000 with ACK)"));
    EXPECT_THAT(out, HasSubstr("goods list device-sim received (30000 records)"));
}

struct StartStopCase {
    const char *name;
    int signal;
    bool serial;
    bool asWineStarts;  // as tarvik-sim's Wine process starts; else at the script's first step
};

class StopAtTheStart : public testing::TestWithParam<StartStopCase> {};

TEST_P(StopAtTheStart, EndsWithFourAndSendsNothingAfterIt) {
    const StartStopCase &c = GetParam();
    // The run held at that step while the signal comes, however slow the
    // machine: its first command, or the one that starts tarvik-sim's Wine.
    // Long enough that a stop as Wine starts comes long before the end.
    std::vector<std::string> options;
    if (c.serial) options.push_back("--serial");
    GatedRun gated(c.asWineStarts ? "=wine " WINDOWS_BUILD "/bin/tarvik-sim.exe" : "1", options, 30000);
    ASSERT_TRUE(Within(120s, [&] { return gated.Held() || gated.Ended(); })) << gated.Log();
    ASSERT_TRUE(gated.Held()) << ReadFile(gated.script->err);
    // To the whole group, as Ctrl-C at a terminal or timeout does.
    ::kill(-gated.script->pid, c.signal);
    gated.Release();
    int code = gated.script->Wait(120s);

    std::string out = ReadFile(gated.script->out), err = ReadFile(gated.script->err);
    EXPECT_EQ(code, 4) << out << err;
    EXPECT_THAT(out, Not(HasSubstr("(30000 sent")));
    if (!c.asWineStarts) {
        EXPECT_THAT(out, Not(HasSubstr("attach:")));
    }
    // The first step starts the run: should the signal end it there, bash
    // may lose its end (as a signal comes), and then only the exit code tells.
    if (c.asWineStarts || !(out + err).empty()) {
        EXPECT_THAT(out + err, testing::AnyOf(HasSubstr("run-scenario: interrupted before tarvik-sim ran: nothing sent"),
                                              HasSubstr("result: interrupted (Ctrl-C, SIGINT or SIGTERM)")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopAtTheStart,
    testing::Values(StartStopCase{"Sigint", SIGINT, false, false}, StartStopCase{"Sigterm", SIGTERM, false, false},
                    StartStopCase{"SigintOnALine", SIGINT, true, false},
                    StartStopCase{"SigtermOnALine", SIGTERM, true, false},
                    StartStopCase{"SigintAsWineStarts", SIGINT, false, true},
                    StartStopCase{"SigtermAsWineStarts", SIGTERM, false, true},
                    StartStopCase{"SigtermAsWineStartsOnALine", SIGTERM, true, true}),
    [](const testing::TestParamInfo<StartStopCase> &info) { return std::string(info.param.name); });

struct GroupStopCase {
    const char *name;
    int signal;
    bool serial;
    int records;  // a tenth of them shown sent, then the signal
};

class GroupStopMidTransfer : public testing::TestWithParam<GroupStopCase> {};

TEST_P(GroupStopMidTransfer, StopsInOrderWithItsResultAndTheDeviceToTheEnd) {
    const GroupStopCase &c = GetParam();
    ScenarioRun run;
    WriteRecords(run, c.records);
    std::vector<std::string> argv = Script({run.scenario.string()});
    if (c.serial) argv.push_back("--serial");
    Background script(argv, run.folder.path, "run-scenario");
    std::string total = std::to_string(c.records);
    ASSERT_TRUE(script.WaitForOutput("sent " + std::to_string(c.records / 10) + " of " + total + " records", 120s))
        << ReadFile(script.out);
    ::kill(-script.pid, c.signal);
    int code = script.Wait(120s);

    std::string out = ReadFile(script.out);
    EXPECT_EQ(code, 4) << out << ReadFile(script.err);
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(out, counts, std::regex(R"(result: interrupted \(Ctrl-C, SIGINT or SIGTERM\): )"
                                                          R"(closed \((\d+) sent, (\d+) with ACK\))")))
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_LT(std::stoi(counts[1]), c.records);
    // The line and the device lived to the end: the stop is the reason given.
    EXPECT_THAT(out, Not(HasSubstr("the line is gone")));
    EXPECT_THAT(out, Not(HasSubstr("connection was lost")));
    EXPECT_THAT(out, testing::AnyOf(HasSubstr("goods list device-sim received (" + counts[1].str() + " records)"),
                                    HasSubstr("goods list device-sim received (" + counts[2].str() + " records)")));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, GroupStopMidTransfer,
    testing::Values(GroupStopCase{"SigtermAsTimeoutSendsIt", SIGTERM, false, 30000},
                    GroupStopCase{"CtrlCOnALine", SIGINT, true, 300}),
    [](const testing::TestParamInfo<GroupStopCase> &info) { return std::string(info.param.name); });

TEST(Runs, ATarvikSimWhoseWineServerEndsIsAFailureOfItsOwn) {
    ScenarioRun run;
    WriteRecords(run, 30000);
    SilentAfter(run, 3000);
    Background script(Script({run.scenario.string()}), run.folder.path, "run-scenario");
    ASSERT_TRUE(script.WaitForOutput("sent 3000 of 30000 records", 120s)) << ReadFile(script.out);
    pid_t sim = TarvikSimOf(script.pid);
    ASSERT_GT(sim, 0);
    // The run's own server, found as tarvik-sim's prefix: no other run's.
    std::string prefix = EnvironmentOf(sim, "WINEPREFIX");
    ASSERT_THAT(prefix, HasSubstr("/wine-runs/"));
    RunProgram({"/usr/bin/env", "WINEPREFIX=" + prefix, "wineserver", "-k"}, 30s);
    int code = script.Wait(120s);

    std::string out = ReadFile(script.out), err = ReadFile(script.err);
    EXPECT_EQ(code, 6) << err;
    EXPECT_THAT(err, HasSubstr("run-scenario: tarvik-sim ended (exit "));
    EXPECT_THAT(err, HasSubstr(") without its result line: killed, or its Wine server ended"));
    EXPECT_THAT(out, Not(HasSubstr("\nresult: ")));
}

// The template's COM1 link and Wine's mapping of the ports in its registry.
std::string PortsOfTheBuildsPrefix() {
    fs::path prefix = fs::path(WINDOWS_BUILD) / "wineprefix";
    fs::path com1 = prefix / "dosdevices" / "com1";
    std::string state = fs::is_symlink(com1) ? fs::read_symlink(com1).string() : "(none)";
    std::string registry = ReadFile(prefix / "system.reg");
    std::size_t at = registry.find("[Software\\\\Wine\\\\Ports]");
    if (at != std::string::npos) state += "\n" + registry.substr(at, registry.find("\n\n", at) - at);
    return state;
}

TEST(Runs, OverlappingSerialRunsAndAKilledOneLeaveTheBuildsPrefixAsItWasAndNothingRunning) {
    {
        // A pty pair alone, mapped to no port: nothing of a prefix touched.
        TempFolder folder;
        devicesimtest::PtyPair probe(folder.path);
        if (!probe.Failure().empty()) GTEST_SKIP() << probe.Failure();
    }
    std::string before = PortsOfTheBuildsPrefix();
    ScenarioRun longer("longer"), example("example");
    WriteRecords(longer, 3000);
    Background first(Script({longer.scenario.string(), "--serial"}), longer.folder.path, "first");
    ASSERT_TRUE(first.WaitForOutput("link: opened COM1", 120s)) << ReadFile(first.out);
    Finished second = RunProgram(Script({example.scenario.string(), "--serial"}), 120s);
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr("(8 sent, 8 with ACK)"));

    // The first is killed outright: its reaper ends what it started.
    pid_t sim = TarvikSimOf(first.pid);
    ASSERT_GT(sim, 0);
    fs::path runFolder = fs::path(EnvironmentOf(sim, "WINEPREFIX")).parent_path();
    std::vector<Seen> started = SeenNow(Descendants(first.pid));
    ::kill(first.pid, SIGKILL);
    first.Wait(10s);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    auto anyLeft = [&] {
        for (const Seen &process : started)
            if (Running(process)) return true;
        return fs::exists(runFolder);
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);

    for (const Seen &process : started)
        EXPECT_FALSE(Running(process)) << process.pid << ": " << CommandLine(process.pid);
    EXPECT_FALSE(fs::exists(runFolder)) << runFolder;
    EXPECT_EQ(PortsOfTheBuildsPrefix(), before);
}

struct CommandLineCase {
    const char *name;
    std::vector<std::string> arguments;  // "SCENARIO" for the copy of the example
    int exitCode;
    const char *shown;               // in the output or the errors
    const char *display = nullptr;   // DISPLAY for the run: "" for none; as the test's when null
};

class ScriptCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(ScriptCommandLine, TakesOptionsInAnyOrderAndRefusesWhatItSetsItself) {
    const CommandLineCase &c = GetParam();
    ScenarioRun run("-scenario");
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments) arguments.push_back(argument == "SCENARIO" ? run.scenario.string() : argument);
    std::string display = ::getenv("DISPLAY") != nullptr ? ::getenv("DISPLAY") : "";
    if (c.display != nullptr && *c.display != '\0') ::setenv("DISPLAY", c.display, 1);
    if (c.display != nullptr && *c.display == '\0') ::unsetenv("DISPLAY");
    // From the scenario's folder, so that "-scenario" names it.
    std::vector<std::string> argv = Script(arguments);
    argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", run.folder.path.string()});
    Finished script = RunProgram(argv, 120s);
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);

    EXPECT_EQ(script.exitCode, c.exitCode) << script.out << script.err;
    EXPECT_THAT(script.out + script.err, HasSubstr(c.shown));
    if (c.exitCode == 2) {
        EXPECT_THAT(script.out, Not(HasSubstr("attach:")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptCommandLine,
    testing::Values(
        CommandLineCase{"VerboseBeforeTheScenario", {"-v", "SCENARIO"}, 0, "host 52355 open link("},
        CommandLineCase{"AScenarioNamedLikeAnOption", {"-v", "--", "-scenario"}, 0,
                        "(8 sent, 8 with ACK)"},
        CommandLineCase{"PortIsTheScripts", {"SCENARIO", "--port", "1"}, 2,
                        "run-scenario: --port is not an option here: the script starts device-sim on a free port"},
        CommandLineCase{"TwoScenarios", {"SCENARIO", "SCENARIO"}, 2, "run-scenario: one scenario folder only"},
        CommandLineCase{"WindowsWithoutADisplay", {"-w", "SCENARIO"}, 2,
                        "run-scenario: -w: no display to show the questions on (DISPLAY is not set)", ""},
        CommandLineCase{"WindowsInClusteredFlagsWithoutADisplay", {"SCENARIO", "-vw"}, 2,
                        "run-scenario: -w: no display to show the questions on (DISPLAY is not set)", ""},
        CommandLineCase{"WindowsOnADeadDisplay", {"SCENARIO", "--windows"}, 2,
                        "run-scenario: -w: the display :4321 does not answer", ":4321"},
        // The options with a path take the next argument, or the text after "=".
        CommandLineCase{"PluginAfterTheScenario", {"SCENARIO", "--plugin", WINDOWS_BUILD "/plugin/kvx_manager.dll"}, 0,
                        "\\plugin\\kvx_manager.dll, "},
        CommandLineCase{"PluginWithItsPathAfterEquals", {"--plugin=" WINDOWS_BUILD "/plugin/kvx_manager.dll", "SCENARIO"},
                        0, "\\plugin\\kvx_manager.dll, "},
        CommandLineCase{"PluginWithoutAPath", {"SCENARIO", "--plugin"}, 2, "run-scenario: --plugin needs a path"},
        CommandLineCase{"AnEmptyTracePath", {"--trace=", "SCENARIO"}, 2, "run-scenario: --trace: the path is empty"},
        CommandLineCase{"KeepInAFile", {"SCENARIO", "--keep", "-scenario/records.csv"}, 2,
                        "run-scenario: --keep: -scenario/records.csv is not a folder"}),
    [](const testing::TestParamInfo<CommandLineCase> &info) { return std::string(info.param.name); });

TEST(Runs, RunMainRefusesWindowsWithoutADisplayBeforeItBuilds) {
    std::string display = ::getenv("DISPLAY") != nullptr ? ::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");
    Finished script = RunProgram({RUN_MAIN_PATH, "-v", "-w"});
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);

    EXPECT_EQ(script.exitCode, 2) << script.out << script.err;
    EXPECT_THAT(script.err, HasSubstr("run-main: -w: no display to show the questions on (DISPLAY is not set)"));
    EXPECT_EQ(script.out, "");
}

TEST(Runs, AnInteractiveRunAsksOnTheTerminalThroughTheScript) {
    ScenarioRun run;
    Console console(Script({"-i", run.scenario.string()}));
    ASSERT_TRUE(console.WaitFor("answer [t/tak/y/yes, n/nie/no, o/other, or a number]: ", 0, std::chrono::seconds(120)))
        << console.seen;
    console.Type("y\r");
    int code = console.Wait(std::chrono::seconds(120));

    EXPECT_EQ(code, 0) << console.seen;
    EXPECT_THAT(console.seen, HasSubstr("answer: yes (0x5001)"));
    EXPECT_THAT(console.seen, HasSubstr("goods list device-sim received (8 records)"));
}

TEST(Runs, TheGoodsListShowsControlBytesEscaped) {
    ScenarioRun run;
    WriteFile(run.scenario / "records.csv", "description,text\n\"Towar \x1b[2J jasny\",1\n");
    Finished script = RunProgram(Script({run.scenario.string()}), 120s);

    EXPECT_EQ(script.exitCode, 0) << script.out << script.err;
    std::string list = script.out.substr(script.out.find("goods list device-sim received"));
    EXPECT_THAT(list, HasSubstr("TOWAR \\x1B[2J JASNY\t1\n"));
    EXPECT_EQ(list.find('\x1b'), std::string::npos) << list;
}

}  // namespace
}  // namespace simtest
