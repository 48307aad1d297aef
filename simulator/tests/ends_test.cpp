// How a run of tarvik-sim ends, and what it says about it: stopped by a
// signal in order, crashed with a code of its own, the system's box
// answered; what the device receives byte for byte; the programs' own help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

TEST(Ends, SigintWhileWaitingForAnAnswerStopsInOrder) {
    ScenarioRun run;
    // A second command, which the stop leaves unrun.
    WriteFile(run.scenario / "scenario.toml", "[host]\ncommands = [0x3F00, 0x100]\n");
    DeviceSim device(run.folder.path, "ack*3,silent");
    Background sim(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}), run.folder.path, "sim");
    ASSERT_TRUE(sim.WaitForOutput("-> line 4:")) << ReadFile(sim.out);
    ::kill(sim.pid, SIGINT);
    int code = sim.Wait();
    device.Stop();

    std::string out = ReadFile(sim.out);
    EXPECT_EQ(code, 4) << out << ReadFile(sim.err);
    EXPECT_THAT(out, HasSubstr("<- no answer awaited for record 4 (records.csv:5), the run is stopping\n"
                               "  link: closed\n"));
    EXPECT_THAT(out, HasSubstr("result: interrupted (Ctrl-C, SIGINT or SIGTERM): closed (4 sent, 3 with ACK)"));
    EXPECT_THAT(out, HasSubstr("detach:\n  -> 0\ndone, but the run was interrupted\n"));
    EXPECT_THAT(out, Not(HasSubstr("-> line 5:")));
    EXPECT_THAT(out, HasSubstr("  stopped:                at record 4 (records.csv:5): no answer, the run was "
                               "interrupted (Ctrl-C, SIGINT or SIGTERM)\n"
                               "  never sent:             4: records 5 to 8\n"));
    EXPECT_THAT(out, HasSubstr("\nsummary of command 0x100: not run, the run was interrupted\n"));
    EXPECT_THAT(out, Not(HasSubstr("command 0x100 on tabkasa_wys")));
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, {0, 1, 2}));
}

TEST(Ends, SigintWhileThePersonIsAskedClosesTheQuestionAsNo) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    Console console(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-i"}));
    ASSERT_TRUE(console.WaitFor("answer [t/tak/y/yes, n/nie/no, o/other, or a number]: ")) << console.seen;
    ::kill(console.pid, SIGINT);
    int code = console.Wait();
    device.Stop();

    EXPECT_EQ(code, 4) << console.seen;
    EXPECT_THAT(console.seen, HasSubstr("answer: no (0x5002), the run is stopping"));
    EXPECT_THAT(console.seen, HasSubstr("result: interrupted (Ctrl-C, SIGINT or SIGTERM): nothing sent"));
    EXPECT_EQ(ReadFile(device.goods), "");
}

TEST(Ends, SigtermToRunScenarioMidTransferStopsInOrderAndSendsNoNewLine) {
    ScenarioRun run;
    std::string csv = "description,text\n";
    for (int i = 1; i <= 5000; ++i) csv += "Towar " + std::to_string(i) + "," + std::to_string(i) + "\n";
    WriteFile(run.scenario / "records.csv", csv);
    ::setenv("KVX_WINDOWS_BUILD", WINDOWS_BUILD, 1);
    ::setenv("KVX_NATIVE_BUILD", NATIVE_BUILD, 1);
    fs::path kept = run.folder.path / "kept";
    Background script({RUN_SCENARIO_PATH, run.scenario.string(), "--keep", kept.string()}, run.folder.path,
                      "run-scenario");
    ASSERT_TRUE(script.WaitForOutput("sent 500 of 5000 records")) << ReadFile(script.out);
    ::kill(script.pid, SIGTERM);
    int code = script.Wait();

    std::string out = ReadFile(script.out);
    EXPECT_EQ(code, 4) << out << ReadFile(script.err);
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(out, counts, std::regex(R"(result: interrupted \(Ctrl-C, SIGINT or SIGTERM\): )"
                                                          R"(closed \((\d+) sent, (\d+) with ACK\))")))
        << out;
    EXPECT_EQ(counts[1], counts[2]) << "every line sent got its answer before the link closed";
    EXPECT_LT(std::stoi(counts[1]), 5000);
    EXPECT_THAT(out, HasSubstr("  link: closed\n"));
    // The device's own account, which run-scenario.sh shows after the stop.
    EXPECT_THAT(out, HasSubstr("goods list device-sim received (" + counts[1].str() + " records)"));
    // The summary: where it stopped, what was never sent, what the device
    // stored. A stop that ends a send has the plug-in tell it (52030), and
    // the summary then relates the plug-in's count between the two.
    int sent = std::stoi(counts[1]);
    EXPECT_THAT(out, HasSubstr("  stopped:                before record " + std::to_string(sent + 1) +
                               ": the run was interrupted (Ctrl-C, SIGINT or SIGTERM)\n"
                               "  never sent:             " + std::to_string(5000 - sent) + ": records " +
                               std::to_string(sent + 1) + " to 5000\n"));
    if (out.find("Wysłano opisów: ") != std::string::npos) {
        EXPECT_THAT(out, HasSubstr("  the plug-in's count:    \"Wysłano opisów: " + counts[1].str() + "\" = " +
                                   counts[1].str() + " with ACK + 0 let pass after NAK\n"));
    }
    EXPECT_THAT(out, HasSubstr("  the device stored:      " + counts[1].str() + " records (device-sim's goods "
                               "list), as many as went through with ACK\n"));
    // The evidence of the stopped run is kept.
    EXPECT_THAT(ReadFile(kept / "trace.txt"), HasSubstr(counts[0].str()));
    EXPECT_THAT(ReadFile(kept / "device-sim.log"), HasSubstr("#" + counts[1].str() + "  \"TOWAR "));
    std::string goods = ReadFile(kept / "goods.txt");
    EXPECT_EQ(std::count(goods.begin(), goods.end(), '\n'), sent);
}

TEST(Ends, AMissingHostBoxIsAskedInTheSystemsBoxWhichTheTraceShowsInPolish) {
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", "[questions]\nanswers = [\"other\"]\n");
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(
        TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}, "wineprefix", "no52028"));
    device.Stop();

    // Ignored: a do-nothing box answers the send question, neither yes nor no.
    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("system box \"POWAŻNY BŁĄD WTYCZKI\": W module  "));
    EXPECT_THAT(sim.out, HasSubstr("brak wpisu  52028 \n"));
    EXPECT_THAT(sim.out, HasSubstr("Wywołano z wtyczki  Programowanie urządzenia zbiorczego .\n"));
    EXPECT_THAT(sim.out, HasSubstr("Błąd ten można zignorować lecz dalsza praca\n"));
    EXPECT_THAT(sim.out, HasSubstr("  answer: ignore (5)\n"));
    EXPECT_THAT(sim.out, HasSubstr("result: no question was asked"));
    EXPECT_EQ(ReadFile(device.goods), "");
}

// The reports of missing services are boxes of the transfer too, but no
// continue question: answered "other" (ignore) they leave a transfer that
// went through, every line acknowledged.
TEST(Ends, MissingServicesIgnoredDuringATransferAreNoContinueQuestion) {
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", "[questions]\nanswers = [\"yes\", \"other\", \"other\", \"other\"]\n");
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(
        TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}, "wineprefix", "unsized"));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("result: the record index reached the count 8: closed, passed on (8 sent, 8 with "
                                   "ACK)\n"));
    EXPECT_THAT(sim.out, HasSubstr("  stopped:                no, the record index reached the count 8\n"));
    std::string goods = ReadFile(device.goods);
    EXPECT_EQ(std::count(goods.begin(), goods.end(), '\n'), 8) << goods;
}

TEST(Ends, AnExceptionOutOfThePluginEndsTheRunWithItsOwnCodeAndResult) {
    ScenarioRun run;
    // Abort leaves the host's box without a function: its call raises the
    // plug-in's own exception, which reaches the host.
    WriteFile(run.scenario / "scenario.toml", "[questions]\nanswers = [\"no\"]\n");
    Finished sim = RunProgram(TarvikSim({run.scenario.string()}, "wineprefix", "no52028"));

    EXPECT_EQ(sim.exitCode, 5) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("  answer: abort (3)\n"));
    EXPECT_THAT(sim.out, HasSubstr("result: crashed: exception 0xE04B5658 (the plug-in's exception for a host "
                                   "service it could not bind) at 0x"));
    EXPECT_THAT(sim.out, HasSubstr(", ordinal 52028\n"));
}

// A stand-in plug-in that opens the link and goes no further, and answers
// another command itself: each way is told as the host saw it (where the
// shipped plug-in passes another command on), and only the transfer that
// never began a walk failed.
struct StandInCase {
    const char *name;
    const char *toml;
    int exitCode;
    const char *trace;
    const char *result;
    const char *summary;
};

class StandInPlugin : public testing::TestWithParam<StandInCase> {};

TEST_P(StandInPlugin, IsToldAsTheHostSawIt) {
    const StandInCase &c = GetParam();
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", c.toml);
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(
        TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}, "wineprefix", "full", "link-only"));
    device.Stop();

    EXPECT_EQ(sim.exitCode, c.exitCode) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr(c.trace));
    EXPECT_THAT(sim.out, HasSubstr(std::string("result: ") + c.result + "\n"));
    EXPECT_THAT(sim.out, HasSubstr(c.summary));
    EXPECT_EQ(ReadFile(device.goods), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StandInPlugin,
    testing::Values(StandInCase{"OpensTheLinkAndNeverWalks", "", 1, "  link: connected to 127.0.0.1:",
                                "the link opened, but the plug-in walked no table: nothing sent",
                                "before record 1: the plug-in walked no table\n"},
                    StandInCase{"AnswersAnotherCommandItself", "[host]\ncommands = [0x100]\n", 0,
                                "  -> 0, the plug-in's answer\n",
                                "a command other than 0x3F00: answered by the plug-in",
                                "summary of command 0x100: answered by the plug-in, no transfer\n"}),
    [](const testing::TestParamInfo<StandInCase> &info) { return std::string(info.param.name); });

TEST(Ends, TheDeviceReceivesEveryPolishLetterInCapitalsByteForByte) {
    ScenarioRun run;
    WriteFile(run.scenario / "records.csv",
              "description,text\n"
              "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ,1\n"
              "Mąka pszenna.,2\n"
              "\"Żółć  \",3\n");  // its blanks reach the host, which drops them
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    // Mazovia capitals: Ą 8F, Ć 95, Ę 90, Ł 9C, Ń A5, Ó A3, Ś 98, Ź A0, Ż A1.
    const std::string capitals = "\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1";
    EXPECT_EQ(ReadFile(device.goods.string() + ".raw"), "\x01" + capitals + " " + capitals + "\t1\x04" +
                                                        "\x01M\x8F" "KA PSZENNA\t2\x04" +
                                                        "\x01\xA1\xA3\x9C\x95\t3\x04");
}

struct HelpCase {
    const char *name;
    std::vector<std::string> argv;  // "SIM" for tarvik-sim under Wine
    std::vector<const char *> shown;
};

class Help : public testing::TestWithParam<HelpCase> {};

TEST_P(Help, IsEachProgramsOwn) {
    const HelpCase &c = GetParam();
    std::vector<std::string> argv = c.argv;
    if (argv[0] == "SIM") argv = TarvikSim({argv.begin() + 1, argv.end()});
    Finished run = RunProgram(argv);

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char *text : c.shown) EXPECT_THAT(run.out, HasSubstr(text));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Help,
    testing::Values(
        HelpCase{"TarvikSimVersion", {"SIM", "--version"}, {"tarvik-sim " TARVIK_SIM_VERSION "\n"}},
        HelpCase{"TarvikSimHelp",
                 {"SIM", "--help"},
                 {"Usage: tarvik-sim", "--version", "Exit codes:\n  0  every command ran", "\n  1  a transfer",
                  "\n  2  a bad command line", "\n  3  the plug-in refused", "\n  4  Ctrl-C (SIGINT)",
                  "\n  5  a crash", "\n  7  the run went as for 0, but a write to the trace file",
                  "\n  --unchecked-param ", "or the register's Param as the host read it"}},
        HelpCase{"RunScenario", {RUN_SCENARIO_PATH, "--help"}, {"run-scenario.sh [OPTIONS] [SCENARIO] [OPTIONS]: starts device-sim"}},
        HelpCase{"RunMain", {RUN_MAIN_PATH, "--help"}, {"run-main.sh [SCENARIO] [OPTIONS]: installs"}},
        // Each script answers without running its job, wherever the option is.
        HelpCase{"TestScript", {"/bin/bash", SOURCE_DIR "/scripts/test.sh", "--help"}, {"Builds everything (the release build too) and runs every test"}},
        HelpCase{"BenchScript", {"/bin/bash", SOURCE_DIR "/scripts/bench.sh", "--help"}, {"Builds the benchmarks"}},
        HelpCase{"BuildScript", {"/bin/bash", SOURCE_DIR "/scripts/build.sh", "-h"}, {"configures and builds both sides"}},
        HelpCase{"SetupScript", {"/bin/bash", SOURCE_DIR "/scripts/setup.sh", "--help"}, {"Installs what the build"}},
        HelpCase{"SizeBench", {"/bin/bash", SOURCE_DIR "/bench/size.sh", "--help"}, {"size.sh [RECORDS ...]:"}},
        HelpCase{"SerialBench", {"/bin/bash", SOURCE_DIR "/bench/serial.sh", "--help"}, {"serial.sh [RECORDS]:"}},
        HelpCase{"Versions",
                 {"/bin/bash", "-c",
                  "for s in scripts/test.sh scripts/bench.sh scripts/build.sh scripts/setup.sh scripts/run-main.sh "
                  "simulator/run-scenario.sh bench/size.sh bench/serial.sh; do bash \"$0/$s\" --version || exit 1; done",
                  SOURCE_DIR},
                 {"test.sh " TARVIK_SIM_VERSION "\nbench.sh " TARVIK_SIM_VERSION "\nbuild.sh " TARVIK_SIM_VERSION
                  "\nsetup.sh " TARVIK_SIM_VERSION "\nrun-main.sh " TARVIK_SIM_VERSION "\nrun-scenario.sh "
                  TARVIK_SIM_VERSION "\nsize.sh " TARVIK_SIM_VERSION "\nserial.sh " TARVIK_SIM_VERSION "\n"}},
        HelpCase{"RunMainVersionAfterAScenario", {RUN_MAIN_PATH, "some/scenario", "-v", "--version"},
                 {"run-main.sh " TARVIK_SIM_VERSION "\n"}}),
    [](const testing::TestParamInfo<HelpCase> &info) { return std::string(info.param.name); });

TEST(Ends, RunScenarioShowsNoDeviceAfterAScenarioError) {
    ScenarioRun run;
    WriteFile(run.scenario / "records.csv", "name\n");
    ::setenv("KVX_WINDOWS_BUILD", WINDOWS_BUILD, 1);
    ::setenv("KVX_NATIVE_BUILD", NATIVE_BUILD, 1);
    Finished script = RunProgram({RUN_SCENARIO_PATH, run.scenario.string()});

    EXPECT_EQ(script.exitCode, 2) << script.out << script.err;
    EXPECT_THAT(script.err, HasSubstr("records.csv:1: the header line is"));
    EXPECT_THAT(script.out, Not(HasSubstr("device-sim:")));
    EXPECT_THAT(script.out, Not(HasSubstr("goods list")));
}

}  // namespace
}  // namespace simtest
