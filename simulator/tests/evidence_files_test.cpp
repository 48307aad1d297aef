// The files a run is told to write its evidence to: --trace and --keep are
// refused before anything runs when they cannot be written (as root too,
// where a folder's mode refuses nothing), without altering a file or FIFO
// that is there, and a run whose evidence could not be written at its end
// ends with a code of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// What --trace and --keep refuse whoever runs them: the kernel's own
// files and folders take no write and make no file, for root either.
struct TraceCase {
    const char *name;
    const char *file;
};

class TraceFileRefused : public testing::TestWithParam<TraceCase> {};

TEST_P(TraceFileRefused, BeforeAnythingRuns) {
    const TraceCase &c = GetParam();
    ScenarioRun run;
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", "1", "--trace", c.file}));

    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr(std::string("tarvik-sim: --trace: cannot write the trace to ") + c.file + ": "));
    EXPECT_EQ(sim.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Evidence, TraceFileRefused,
    testing::Values(TraceCase{"TheFullDevice", "/dev/full"},
                    TraceCase{"AKernelFileThatTakesNoWrite", "/proc/version"},
                    TraceCase{"InAKernelFolderThatMakesNoFile", "/sys/kernel/trace.txt"}),
    [](const testing::TestParamInfo<TraceCase> &info) { return std::string(info.param.name); });

std::vector<std::string> Script(std::vector<std::string> arguments) {
    ::setenv("KVX_WINDOWS_BUILD", WINDOWS_BUILD, 1);
    ::setenv("KVX_NATIVE_BUILD", NATIVE_BUILD, 1);
    arguments.insert(arguments.begin(), RUN_SCENARIO_PATH);
    return arguments;
}

// In the case's folder: "OLD" an existing trace with old evidence in it,
// "KEPT" a folder of evidence kept before, whose goods.txt is a FIFO when
// the case says, "READONLY" a folder that refuses new files (to all but
// root), "SCENARIO" the example.
struct ScriptCase {
    const char *name;
    std::vector<std::string> arguments;
    const char *refusal;  // on stderr, the case's folder as "FOLDER"
    bool fifoKept = false;
    bool notAsRoot = false;  // root writes in any folder whose mode alone refuses
};

class EvidenceRefused : public testing::TestWithParam<ScriptCase> {};

TEST_P(EvidenceRefused, BeforeAnythingRunsAndWhatIsThereStaysAsItWas) {
    const ScriptCase &c = GetParam();
    if (c.notAsRoot && ::geteuid() == 0) {
        GTEST_SKIP() << "as root a folder's mode refuses no write";
    }
    ScenarioRun run;
    fs::path old = run.folder.path / "old.txt", kept = run.folder.path / "kept", readOnly = run.folder.path / "ro";
    WriteFile(old, "the trace of an earlier run\n");
    WriteFile(kept / "trace.txt", "kept earlier\n");
    if (c.fifoKept) {
        ASSERT_EQ(::mkfifo((kept / "goods.txt").c_str(), 0600), 0);
    }
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments)
        arguments.push_back(argument == "OLD"        ? old.string()
                            : argument == "KEPT"     ? kept.string()
                            : argument == "READONLY" ? readOnly.string()
                            : argument == "SCENARIO" ? run.scenario.string()
                                                     : argument);
    // A script that opened the FIFO would wait there for a reader: the limit ends it.
    Finished script = RunProgram(Script(arguments), std::chrono::seconds(60));
    fs::permissions(readOnly, fs::perms::owner_all);

    std::string refusal = c.refusal;
    if (refusal.find("FOLDER") != std::string::npos) refusal.replace(refusal.find("FOLDER"), 6, run.folder.path.string());
    EXPECT_EQ(script.exitCode, 2) << script.out << script.err;
    EXPECT_THAT(script.err, HasSubstr(refusal));
    EXPECT_EQ(script.out, "") << "nothing ran";
    EXPECT_EQ(ReadFile(old), "the trace of an earlier run\n");
    EXPECT_EQ(ReadFile(kept / "trace.txt"), "kept earlier\n");
    if (c.fifoKept) {
        EXPECT_TRUE(fs::is_fifo(kept / "goods.txt"));
    }
    EXPECT_TRUE(fs::is_empty(readOnly));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, EvidenceRefused,
    testing::Values(
        ScriptCase{"KeepInAKernelFolderThatMakesNoFile", {"SCENARIO", "--keep", "/sys/kernel", "--trace", "OLD"},
                   "run-scenario: --keep: cannot write /sys/kernel/trace.txt: "},
        ScriptCase{"KeepInTheProcessFolder", {"SCENARIO", "--keep", "/proc", "--trace", "OLD"},
                   "run-scenario: --keep: cannot write /proc/trace.txt: "},
        ScriptCase{"KeepInAFolderWhoseModeRefuses", {"SCENARIO", "--keep", "READONLY"},
                   "run-scenario: --keep: cannot write FOLDER/ro/trace.txt: Permission denied", false, true},
        ScriptCase{"KeepWhereTheGoodsListIsAFifo", {"SCENARIO", "--keep", "KEPT", "--trace", "OLD"},
                   "run-scenario: --keep: FOLDER/kept/goods.txt is not a file", true},
        ScriptCase{"TraceToTheFullDevice", {"SCENARIO", "--trace", "/dev/full", "--keep", "KEPT"},
                   "run-scenario: --trace: cannot write /dev/full: No space left on device"},
        ScriptCase{"TraceToAKernelFile", {"--trace=/proc/version", "SCENARIO"},
                   "run-scenario: --trace: cannot write /proc/version: "},
        ScriptCase{"TraceInAKernelFolderThatMakesNoFile", {"SCENARIO", "--trace", "/sys/kernel/trace.txt"},
                   "run-scenario: --trace: cannot write /sys/kernel/trace.txt: "},
        ScriptCase{"TraceInAFolderWhoseModeRefuses", {"SCENARIO", "--trace", "READONLY/trace.txt"},
                   "run-scenario: --trace: cannot write FOLDER/ro/trace.txt: Permission denied", false, true},
        ScriptCase{"TraceToAFolder", {"SCENARIO", "--trace", "KEPT", "--keep", "KEPT"},
                   "run-scenario: --trace: FOLDER/kept is a folder"}),
    [](const testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

// A trace file that takes the first lines and no more: the run's own file
// size limit, whose signal it ignores, as a full disk would answer. The
// run has a prefix of its own whose server runs without the limit.
struct LostCase {
    const char *name;
    const char *script;  // device-sim's
    int exitCode;
};

class TraceLostAtTheEnd : public testing::TestWithParam<LostCase> {};

TEST_P(TraceLostAtTheEnd, IsToldAndARunThatWentThroughEndsWithItsOwnCode) {
    const LostCase &c = GetParam();
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", "[device]\ntime_unit_ms = 10\n");
    OwnPrefix prefix;
    ASSERT_EQ(RunProgram({"/usr/bin/env", "WINEPREFIX=" + prefix.path, "wineserver", "-p"}).exitCode, 0);
    DeviceSim device(run.folder.path, c.script);
    fs::path trace = run.folder.path / "trace.txt";
    // The whole trace (-v) is far past the limit; what a quiet run shows is not.
    std::vector<std::string> argv{"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$@\"", "limited"};
    for (const std::string &argument :
         TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-q", "-v", "--trace",
                    trace.string()},
                   prefix.path))
        argv.push_back(argument);
    Finished sim = RunProgram(argv);
    device.Stop();

    EXPECT_EQ(sim.exitCode, c.exitCode) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr("tarvik-sim: --trace: cannot write the trace to " + trace.string() + ": "));
    EXPECT_THAT(sim.out, HasSubstr("summary of command 0x3F00: "));
    EXPECT_LE(fs::file_size(trace), 4096u);
    EXPECT_THAT(ReadFile(trace), HasSubstr("host 52355 open link("));
}

INSTANTIATE_TEST_SUITE_P(Evidence, TraceLostAtTheEnd,
                         testing::Values(LostCase{"ARunThatWentThrough", "", 7},
                                         LostCase{"ARunThatFailedKeepsItsCode", "ack*7,nak", 1}),
                         [](const testing::TestParamInfo<LostCase> &info) { return std::string(info.param.name); });

// The folder taken away while the run waits for the person: the copy at
// the end fails, and a run that went through ends with the code for it.
TEST(Evidence, AKeepFolderThatCannotBeWrittenAtTheEndHasItsOwnCode) {
    ScenarioRun run;
    fs::path kept = run.folder.path / "kept";
    Console console(Script({"-i", run.scenario.string(), "--keep", kept.string()}));
    ASSERT_TRUE(console.WaitFor("answer [t/tak/y/yes, n/nie/no, o/other, or a number]: ", 0, std::chrono::seconds(120)))
        << console.seen;
    fs::remove_all(kept);
    WriteFile(kept, "a file where the folder was\n");
    console.Type("t\r");
    int code = console.Wait(std::chrono::seconds(120));

    EXPECT_EQ(code, 7) << console.seen;
    EXPECT_THAT(console.seen, HasSubstr("(8 sent, 8 with ACK)"));
    EXPECT_THAT(console.seen, HasSubstr("run-scenario: --keep: cannot copy to " + kept.string() + "/trace.txt"));
    EXPECT_EQ(ReadFile(kept), "a file where the folder was\n");
}

}  // namespace
}  // namespace simtest
