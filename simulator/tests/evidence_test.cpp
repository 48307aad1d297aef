// What a run tells of itself: which plug-in file it loaded (its path,
// version and SHA-256, the one named with --plugin or the build's), what a
// quiet run shows and what its trace file keeps, and the progress line that
// a terminal gets and a file never does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// A Unix path as the program under Wine names it: "Z:\tmp\...".
std::string WindowsPath(const fs::path &path) {
    std::string shown = "Z:" + fs::absolute(path).lexically_normal().string();
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

// The file's SHA-256 by coreutils, beside the simulator's own.
std::string Sha256(const fs::path &file) {
    Finished sum = RunProgram({"/usr/bin/sha256sum", file.string()});
    return sum.out.substr(0, sum.out.find(' '));
}

// What the trace says of the plug-in's version: its version resource's
// FileVersion, the project's version and the build number.
constexpr const char VersionShown[] = "version " PLUGIN_FILE_VERSION;

struct PluginCase {
    const char *name;
    fs::path dll;
};

class PluginNamed : public testing::TestWithParam<PluginCase> {};

// The copy that ships runs the transfer as the build's does, and the trace
// says which file it was, from a folder with Polish letters and under
// another name too.
TEST_P(PluginNamed, IsTheFileLoadedAndTheTraceNamesItsVersionAndSha256) {
    const PluginCase &c = GetParam();
    if (!fs::exists(c.dll)) GTEST_SKIP() << c.dll << " is not built (cmake --preset release && cmake --build --preset release)";
    ScenarioRun run;
    fs::path copy = run.folder.path / "wtyczka źródłowa" / "kvx_manager-kopia.dll";
    fs::create_directories(copy.parent_path());
    fs::copy_file(c.dll, copy);
    for (const fs::path &dll : {c.dll, copy}) {
        // A device of each run's own, with its own port file.
        fs::path deviceFolder = run.folder.path / ("device of " + dll.filename().string());
        fs::create_directory(deviceFolder);
        DeviceSim device(deviceFolder, "");
        Finished sim = RunProgram(
            TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "--plugin", dll.string()}));
        device.Stop();

        EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
        EXPECT_THAT(sim.out, HasSubstr("\nplugin: " + WindowsPath(dll) + ", " + VersionShown + ", SHA-256 " +
                                       Sha256(dll) + "\nattach:\n"));
        EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, AllOf(ExampleGoods)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Release, PluginNamed,
    testing::Values(PluginCase{"ShippedCopyOfTheBuild", fs::path(WINDOWS_BUILD) / "plugin" / "kvx_manager.dll"},
                    PluginCase{"ReleaseBuild", fs::path(RELEASE_BUILD) / "kvx_manager.dll"}),
    [](const testing::TestParamInfo<PluginCase> &info) { return std::string(info.param.name); });

TEST(Evidence, WithoutPluginTheBuildsCopyBesideTarvikSimIsLoaded) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    fs::path dll = fs::path(WINDOWS_BUILD) / "bin" / "kvx_manager.dll";
    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("\nplugin: " + WindowsPath(dll) + ", " + VersionShown + ", SHA-256 " +
                                   Sha256(dll) + "\n"));
}

struct NoPluginCase {
    const char *name;
    const char *file;   // in the scenario's folder
    const char *error;  // after "cannot load <path>: ", in the system's words
    bool shown;         // the file is named in the trace, with its SHA-256
};

class NoPlugin : public testing::TestWithParam<NoPluginCase> {};

TEST_P(NoPlugin, IsRefusedNamingTheFileAndNothingRuns) {
    const NoPluginCase &c = GetParam();
    ScenarioRun run;
    fs::path named = run.scenario / c.file;
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--plugin", named.string()}));

    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr("tarvik-sim: cannot load " + WindowsPath(named) + ": "));
    EXPECT_THAT(sim.err, HasSubstr(std::string(c.error) + "\n"));
    if (c.shown) {
        EXPECT_THAT(sim.out, HasSubstr("plugin: " + WindowsPath(named) + ", no version resource, SHA-256 " +
                                       Sha256(named) + "\n"));
    }
    EXPECT_THAT(sim.out, HasSubstr("result: nothing ran, no plug-in\n"));
    EXPECT_THAT(sim.out, Not(HasSubstr("attach:")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, NoPlugin,
    testing::Values(NoPluginCase{"Missing", "kvx_manager.dll", "File not found (Windows error 2)", false},
                    NoPluginCase{"AFolder", "", "it is a folder, not a file", false},
                    NoPluginCase{"NotAProgram", "records.csv", "(Windows error 193)", true}),
    [](const testing::TestParamInfo<NoPluginCase> &info) { return std::string(info.param.name); });

// The lines of text, in order.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST(Evidence, AQuietRunShowsTheProblemsAndTheSummaryAndItsTraceFileHoldsEverything) {
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", "[device]\ntime_unit_ms = 10\n");
    DeviceSim device(run.folder.path, "ack,nak,ack,silent");
    fs::path trace = run.folder.path / "ślad.txt";
    Finished sim = RunProgram(TarvikSim(
        {run.scenario.string(), "--port", std::to_string(device.port), "-q", "--trace", trace.string()}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    std::string full = ReadFile(trace);
    EXPECT_THAT(sim.out, testing::StartsWith("plugin: "));
    for (const char *problem :
         {"\n  <- 0x15 NAK for record 2 (records.csv:3)\n",
          "\n  <- nothing ", " for record 4 (records.csv:5)\n",
          "\n  message: Przerwano wysyłanie opisów towarów do urządzenia zbiorczego.\n",
          "\nresult: no byte received (time-out): closed, passed on (4 sent, 2 with ACK)\n",
          "\n  went on after NAK:      1: record 2 (records.csv:3)\n"})
        EXPECT_THAT(sim.out, HasSubstr(problem));
    for (const char *detail : {"attach:", "notice:", "-> line 1:", "<- 0x06 ACK", "question \"uwaga\"", "detach:"}) {
        EXPECT_THAT(sim.out, Not(HasSubstr(detail))) << "a quiet run shows no " << detail;
        EXPECT_THAT(full, HasSubstr(detail)) << "the trace file holds " << detail;
    }
    // Every line the quiet run showed is in the file, in the same order.
    std::vector<std::string> all = Lines(full);
    auto next = all.begin();
    for (const std::string &line : Lines(sim.out)) {
        next = std::find(next, all.end(), line);
        ASSERT_NE(next, all.end()) << "\"" << line << "\" (in this order) in\n" << full;
    }
    EXPECT_THAT(full + sim.err, Not(HasSubstr("progress:"))) << "no progress line where no terminal is";
}

TEST(Evidence, ATraceFileThatCannotBeWrittenIsRefusedBeforeAnythingRuns) {
    ScenarioRun run;
    fs::path trace = run.folder.path / "no such folder" / "trace.txt";
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", "1", "--trace", trace.string()}));

    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr("tarvik-sim: --trace: cannot write the trace to " + trace.string() + ": "));
    EXPECT_EQ(sim.out, "");
}

TEST(Evidence, ALongWaitShowsAProgressLineOnATerminal) {
    ScenarioRun run;
    // A silent device: 90 units of 30 ms.
    WriteFile(run.scenario / "scenario.toml", "[device]\ntime_unit_ms = 30\n");
    DeviceSim device(run.folder.path, "ack,silent");
    Console console(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));

    EXPECT_TRUE(console.WaitFor("progress: 2/8 records, ")) << console.seen;
    EXPECT_TRUE(console.WaitFor("; record 2's answer: ")) << console.seen;
    EXPECT_EQ(console.Wait(), 1) << console.seen;
    device.Stop();
    EXPECT_THAT(console.seen, HasSubstr("  never sent:             6: records 3 to 8"));
}

struct KeptCase {
    const char *name;
    std::vector<std::string> options;
    bool quiet;
};

class Kept : public testing::TestWithParam<KeptCase> {};

// run-scenario.sh with a NAK let pass and a silent device: the summary ends
// with what the device stored, and --keep keeps the evidence of a run that
// failed, the whole trace of a quiet one too.
TEST_P(Kept, TheScriptKeepsTheTraceTheJournalAndTheGoodsAndTellsWhatTheDeviceStored) {
    const KeptCase &c = GetParam();
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", "[device]\ntime_unit_ms = 10\n");
    WriteFile(run.scenario / "device.script", "ack,nak,ack,silent\n");
    fs::path kept = run.folder.path / "dowody" / "run 1";
    fs::path shipped = fs::path(WINDOWS_BUILD) / "plugin" / "kvx_manager.dll";
    ::setenv("KVX_WINDOWS_BUILD", WINDOWS_BUILD, 1);
    ::setenv("KVX_NATIVE_BUILD", NATIVE_BUILD, 1);
    std::vector<std::string> argv{RUN_SCENARIO_PATH, run.scenario.string(), "--keep", kept.string(), "--plugin",
                                  shipped.string()};
    // A trace file of the run's own is the one kept.
    fs::path own = run.folder.path / "own trace.txt";
    for (const std::string &option : c.options) argv.push_back(option == "TRACE" ? own.string() : option);
    Finished script = RunProgram(argv, std::chrono::seconds(120));

    EXPECT_EQ(script.exitCode, 1) << script.out << script.err;
    EXPECT_THAT(script.out, HasSubstr("  never sent:             4: records 5 to 8\n"
                                      "  the plug-in's count:    \"Wysłano opisów: 3\" = 2 with ACK + 1 let pass after "
                                      "NAK; record 4 (records.csv:5), where it stopped, is not counted\n"
                                      "  the device stored:      2 records (device-sim's goods list), as many as went "
                                      "through with ACK\n"));
    EXPECT_EQ(script.out.find("goods list device-sim received") == std::string::npos, c.quiet) << script.out;
    EXPECT_EQ(script.out.find("-> line 1:") == std::string::npos, c.quiet) << script.out;
    std::string trace = ReadFile(kept / "trace.txt");
    EXPECT_THAT(trace, HasSubstr("plugin: " + WindowsPath(shipped) + ", "));
    EXPECT_THAT(trace, HasSubstr("-> line 1:"));
    EXPECT_THAT(trace, HasSubstr("  went through with ACK:  2\n"));
    EXPECT_THAT(ReadFile(kept / "device-sim.log"), HasSubstr("#3  \"MASŁO EKSTRA 82% 200G\"  \"3;7,99;B\"  -> ACK"));
    EXPECT_EQ(ReadFile(kept / "goods.txt"), GoodsList(ExampleGoods, {0, 2}));
    EXPECT_TRUE(fs::exists(kept / "goods.raw"));
    if (!c.quiet) {
        EXPECT_EQ(ReadFile(own), trace);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, Kept,
                         testing::Values(KeptCase{"Quiet", {"-q"}, true},
                                         KeptCase{"WithATraceFileOfItsOwn", {"--trace", "TRACE"}, false}),
                         [](const testing::TestParamInfo<KeptCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
