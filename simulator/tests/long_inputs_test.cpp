// What tarvik-sim makes of inputs past the ordinary: an answer line on the
// console of any length, bounded as the files' lines are, and a scenario
// folder whose name Windows takes for a device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

const std::string Prompt = "answer [t/tak/y/yes, n/nie/no, o/other, or a number]: ";
const std::string AnswerForms = "the answer is yes (t, tak, y, yes), no (n, nie, no), other (o, other), in capitals or "
                                "not, or a number from -32768 to 65535\n";

struct LongAnswerCase {
    const char *name;
    long bytes;            // of the line of x's piped in before "t"
    const char *refusal;   // after "not an answer: "
};

class ALongAnswerLine : public testing::TestWithParam<LongAnswerCase> {};

// A line of any length is refused as the files' lines are, told by its first
// bytes and its length, and the next line answers; the output stays small.
TEST_P(ALongAnswerLine, IsRefusedByItsFirstBytesAndLengthAndAskedAgain) {
    const LongAnswerCase &c = GetParam();
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    std::vector<std::string> argv = TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-i"});
    argv.insert(argv.begin(), {"/bin/sh", "-c",
                               "{ head -c " + std::to_string(c.bytes) + " /dev/zero | tr '\\0' x; printf '\\nt\\n'; } | "
                               "\"$0\" \"$@\""});
    Finished sim = RunProgram(argv);
    device.Stop();

    const std::string shown = std::string(40, 'x') + "... (" + std::to_string(c.bytes) + " bytes)";
    EXPECT_EQ(sim.exitCode, 0) << sim.out.substr(0, 4000) << sim.err.substr(0, 4000);
    EXPECT_THAT(sim.out, HasSubstr(Prompt + shown + "\n  not an answer: \"" + shown + "\"" + c.refusal + AnswerForms +
                                   "  " + Prompt + "t\n  answer: yes (0x5001)\n"));
    EXPECT_LT(sim.out.size() + sim.err.size(), 10000u) << "no echo grows with the line";
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, AllOf(ExampleGoods)));
}

INSTANTIATE_TEST_SUITE_P(
    Questions, ALongAnswerLine,
    testing::Values(LongAnswerCase{"AsLongAsALineMayBe", 65536, "; "},
                    LongAnswerCase{"OneBytePast", 65537, ", longer than 65536 bytes, the most a line may hold; "},
                    LongAnswerCase{"TenMillionBytes", 10000000, ", longer than 65536 bytes, the most a line may hold; "}),
    [](const testing::TestParamInfo<LongAnswerCase> &info) { return std::string(info.param.name); });

struct FolderNameCase {
    const char *name;
    const char *folder;
    const char *device;  // the device Windows takes it for; null for none
};

class AScenarioFolderNamed : public testing::TestWithParam<FolderNameCase> {};

TEST_P(AScenarioFolderNamed, LikeAWindowsDeviceIsToldAsSuchAndOthersRun) {
    const FolderNameCase &c = GetParam();
    ScenarioRun run(c.folder);
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    if (c.device == nullptr) {
        EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
        EXPECT_THAT(sim.out, HasSubstr("(8 sent, 8 with ACK)"));
        return;
    }
    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr("tarvik-sim: " + run.scenario.string() + ": is named as the Windows device " +
                                   c.device + ", which Windows opens for that name in any folder: give the scenario "
                                   "folder another name\n"));
    EXPECT_THAT(sim.err, Not(HasSubstr("no such scenario folder")));
    EXPECT_THAT(sim.out, HasSubstr("result: nothing ran, the scenario cannot be run"));
}

INSTANTIATE_TEST_SUITE_P(
    Scenario, AScenarioFolderNamed,
    testing::Values(FolderNameCase{"Nul", "nul", "NUL"}, FolderNameCase{"Con", "con", "CON"},
                    FolderNameCase{"Com7InCapitals", "COM7", "COM7"}, FolderNameCase{"Lpt1", "Lpt1", "LPT1"},
                    FolderNameCase{"AuxWithAnExtension", "aux.scenario", "AUX"},
                    FolderNameCase{"PrnWithABlankBeforeItsExtension", "prn .d", "PRN"},
                    // Names that only look like one.
                    FolderNameCase{"Com10", "com10", nullptr}, FolderNameCase{"Console", "console", nullptr},
                    FolderNameCase{"NulInTheMiddle", "a.nul", nullptr}),
    [](const testing::TestParamInfo<FolderNameCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
