// The dry run's check of the register's Param, on every road: an entry that
// the host's read could not fill whole, or whose port or speed the serial
// road would refuse, is refused before the link opens, naming the entry
// and the field (exit code 2), and nothing reaches the device; the plug-in
// meets a host that refuses the link and ends as at any link that does not
// open. --unchecked-param tells it and runs as without the check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processes.h"
#include "scenario_run.h"
#include "serial_line.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const char Refused[] = "; refused before the link opened: nothing is sent (--unchecked-param runs it as it is)\n";
const char RefusedResult[] = "result: the register's Param was refused, the link not opened: nothing sent\n";
const char Unchecked[] = " (--unchecked-param: the link is opened as the read left it)\n";
const std::string Speeds = "1 to 65535, 115200, 230400, 460800, 921600 baud";

struct FaultCase {
    const char *name;
    std::string settings;
    std::string toml;   // more [host] lines
    std::string fault;  // after "tarvik-sim: "
};

const std::string Notice = "[KVXBox]\nPytaj=1\n";

const FaultCase Faults[] = {
    {"Semicolons", Notice + "[Kasa1]\nParam=1;9600;8;0;1;2;N;90;0;3;4;0;COM1;0\n", "",
     "[Kasa1] Param field 1 is '1;9600;8;0;1;2;N;90;0;3;4;0;COM1;0', of which the read took only the number 1 (the "
     "fields are separated by commas, not semicolons); fields 2 to 14 the read did not fill (the entry has 1 field "
     "of 14, separated by commas)"},
    {"SpeedZero", Notice + "[Kasa1]\nParam=1,0,8,0,1,2,N,90,0,3,4,0,COM1,0\n", "",
     "[Kasa1] Param field 2 is '0': no speed: the serial road opens a line at a speed in baud, " + Speeds},
    {"ABlankAfterAComma", Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,90, 0,3,4,0,COM1,0\n", "",
     "[Kasa1] Param field 9 is ' 0', of which the read took only the number 0 (a blank before the number)"},
    {"FewerFields", Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0\n", "",
     "[Kasa1] Param fields 10 to 14 the read did not fill: the entry has 9 fields of 14, separated by commas"},
    {"ThirteenFields", Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,COM1\n", "",
     "[Kasa1] Param field 14 the read did not fill: the entry has 13 fields of 14, separated by commas"},
    {"NoEntry", Notice, "",
     "[Kasa1] Param is not in the settings store: the read filled none of its 14 fields"},
    {"AnEmptyEntry", Notice + "[Kasa1]\nParam=\n", "",
     "[Kasa1] Param field 1 is empty, no number: the read stored 0; fields 2 to 14 the read did not fill (the entry "
     "has 1 field of 14, separated by commas)"},
    {"AnEmptyNumber", Notice + "[Kasa1]\nParam=1,9600,,0,1,2,N,90,0,3,4,0,COM1,0\n", "",
     "[Kasa1] Param field 3 is empty, no number: the read stored 0"},
    {"AWordForANumber", Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,dziewięćdziesiąt,0,3,4,0,COM1,0\n", "",
     "[Kasa1] Param field 8 is 'dziewięćdziesiąt', no number: the read stored 0"},
    {"AUnitAfterTheNumber", Notice + "[Kasa1]\nParam=1,9600bd,8,0,1,2,N,90,0,3,4,0,COM1,0\n", "",
     "[Kasa1] Param field 2 is '9600bd', of which the read took only the number 9600"},
    {"NoPort", Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,,0\n", "",
     "[Kasa1] Param field 13 is empty: no port named: the serial road opens a port by its name, COM and its number "
     "(COM1), and nothing else"},
    {"APrinterPort", Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,LPT1,0\n", "",
     "[Kasa1] Param field 13 is 'LPT1': not a serial port's name: the serial road opens a port by its name, COM and "
     "its number (COM1), and nothing else"},
    {"PortZero", Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,COM0,0\n", "",
     "[Kasa1] Param field 13 is 'COM0': not a serial port's name"},
    {"APortWithABlank", Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,COM 1,0\n", "",
     "[Kasa1] Param field 13 is 'COM 1': not a serial port's name"},
    // The register's own entry, as the host read it: the sound entry of
    // another register is not the one checked.
    {"TheRegistersOwnEntry",
     Notice + "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,COM1,0\n[Kasa7]\nParam=1,0,8,0,1,2,N,90,0,3,4,0,COM1,0\n",
     "register = 7\n", "[Kasa7] Param field 2 is '0': no speed"},
};

std::string CaseName(const testing::TestParamInfo<FaultCase> &info) { return info.param.name; }

// The example's scenario with this Param, on the socket road.
void UseParam(const ScenarioRun &run, const FaultCase &c) {
    WriteFile(run.scenario / "settings.ini", c.settings);
    WriteFile(run.scenario / "scenario.toml", "[host]\n" + c.toml);
}

class ParamFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ParamFaults, AreRefusedOnTheSocketRoadNamingTheFieldAndNothingReachesTheDevice) {
    const FaultCase &c = GetParam();
    ScenarioRun run;
    UseParam(run, c);
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-v"}));
    std::string log = device.Stop();

    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr("tarvik-sim: " + c.fault)) << sim.err;
    EXPECT_THAT(sim.err, HasSubstr(Refused)) << sim.err;
    EXPECT_THAT(sim.out, HasSubstr(RefusedResult));
    // The plug-in asked for the link and met a host that refused it: it
    // ended the command itself, and the run went on to the detach.
    EXPECT_THAT(sim.out, HasSubstr("host 52355 open link("));
    EXPECT_THAT(sim.out, HasSubstr("  -> 1, the plug-in's answer\n"));
    EXPECT_THAT(sim.out, HasSubstr("\ndetach:\n"));
    EXPECT_EQ(sim.out.find("host 52359"), std::string::npos) << sim.out;
    EXPECT_EQ(log.find("connected"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(device.goods), "");
}

TEST_P(ParamFaults, WithUncheckedParamAreARemarkAndTheRunGoesAsWithoutTheCheck) {
    const FaultCase &c = GetParam();
    ScenarioRun run;
    UseParam(run, c);
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(
        TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "--unchecked-param", "-q"}));
    device.Stop();

    // The socket road connects to the scenario's device whatever Param says.
    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("  remark: " + c.fault));
    EXPECT_THAT(sim.out, HasSubstr(Unchecked));
    EXPECT_EQ(sim.err.find("Param"), std::string::npos) << sim.err;
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, AllOf(ExampleGoods)));
}

INSTANTIATE_TEST_SUITE_P(DryRun, ParamFaults, testing::ValuesIn(Faults), CaseName);

// Entries that the read fills whole, with a port and a speed the serial
// road opens: they run as they always did, with nothing said of Param.
struct SoundCase {
    const char *name;
    const char *param;
};

class SoundParams : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundParams, RunAsBeforeWithNothingSaid) {
    ScenarioRun run;
    WriteFile(run.scenario / "settings.ini", Notice + "[Kasa1]\nParam=" + GetParam().param + "\n");
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("result: the record index reached the count 8: closed, passed on (8 sent, 8 with ACK)"));
    EXPECT_EQ(sim.out.find("refused"), std::string::npos) << sim.out;
    EXPECT_EQ(sim.err, "");
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, AllOf(ExampleGoods)));
}

INSTANTIATE_TEST_SUITE_P(
    DryRun, SoundParams,
    testing::Values(SoundCase{"TheExamples", "1,9600,8,0,1,2,N,90,0,3,4,0,COM1,0"},
                    SoundCase{"SignedNumbers", "-1,+9600,8,0,1,-2,N,-90,0,3,4,0,COM1,-7"},
                    SoundCase{"ASpeedPast16Bits", "1,115200,8,0,1,2,N,90,0,3,4,0,COM12,0"},
                    SoundCase{"APortInSmallLetters", "1,9600,8,0,1,2,N,90,0,3,4,0,com3,0"},
                    SoundCase{"AnEmptyText", "1,9600,8,0,1,2,,90,0,3,4,0,COM1,0"}),
    [](const testing::TestParamInfo<SoundCase> &info) { return std::string(info.param.name); });

// On the serial road, tarvik-sim given a line: refused alike, and the
// device at the line's far end receives no byte.
struct SerialFaultCase {
    const char *name;
    const char *speed;  // field 2
    bool semicolons;
    std::string fault;
    std::string unchecked;  // the serial road's own refusal with --unchecked-param
};

class SerialParamFaults : public testing::TestWithParam<SerialFaultCase> {
protected:
    void SetUp() override {
        if (!line.failure.empty()) GTEST_SKIP() << line.failure;
        const SerialFaultCase &c = GetParam();
        std::string param = std::string("1,") + c.speed + ",8,0,1,2,N,90,0,3,4,0," + line.port + ",0";
        if (c.semicolons)
            for (char &f : param) f = f == ',' ? ';' : f;
        WriteFile(run.scenario / "settings.ini", Notice + "[Kasa1]\nParam=" + param + "\n");
        WriteFile(run.scenario / "scenario.toml", "[device]\nlink = \"serial\"\n");
        fault = c.fault;
        std::size_t port = fault.find("PORT");
        if (port != std::string::npos) fault.replace(port, 4, line.port);
    }

    ScenarioRun run;
    SerialLine line{run.folder.path};
    std::string fault;
};

TEST_P(SerialParamFaults, AreRefusedAndTheDeviceReceivesNoByte) {
    DeviceSim device(run.folder.path, "", line.deviceEnd);
    Finished sim = RunProgram(TarvikSim({run.scenario.string()}));
    std::string log = device.Stop();

    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr("tarvik-sim: " + fault + Refused));
    EXPECT_THAT(sim.out, HasSubstr(RefusedResult));
    EXPECT_EQ(sim.out.find("link: opened"), std::string::npos) << sim.out;
    EXPECT_EQ(log.find("#1"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(device.goods.string() + ".raw"), "") << log;
}

TEST_P(SerialParamFaults, WithUncheckedParamMeetTheSerialRoadsOwnRefusal) {
    DeviceSim device(run.folder.path, "", line.deviceEnd);
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--unchecked-param"}));
    std::string log = device.Stop();

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("  remark: " + fault + Unchecked));
    EXPECT_THAT(sim.out, HasSubstr(GetParam().unchecked));
    EXPECT_THAT(sim.out, HasSubstr("result: the link did not open: nothing sent\n"));
    EXPECT_EQ(ReadFile(device.goods.string() + ".raw"), "") << log;
}

INSTANTIATE_TEST_SUITE_P(
    DryRun, SerialParamFaults,
    testing::Values(
        SerialFaultCase{"Semicolons", "9600", true,
                        "[Kasa1] Param field 1 is '1;9600;8;0;1;2;N;90;0;3;4;0;PORT;0', of which the read took only "
                        "the number 1 (the fields are separated by commas, not semicolons); fields 2 to 14 the read "
                        "did not fill (the entry has 1 field of 14, separated by commas)",
                        "  link: no serial port named (field 13 of the register's Param is empty)\n"},
        SerialFaultCase{"SpeedZero", "0", false,
                        "[Kasa1] Param field 2 is '0': no speed: the serial road opens a line at a speed in baud, " +
                            Speeds,
                        ": no speed: the serial road opens a line at a speed in baud, " + Speeds + "\n"}),
    [](const testing::TestParamInfo<SerialFaultCase> &info) { return std::string(info.param.name); });

// run-scenario.sh on both roads, its option passed through: on the serial
// road a Param it can make no line for still runs tarvik-sim, without a
// device, and tarvik-sim names the field.
struct ScriptCase {
    const char *name;
    std::vector<std::string> options;
    int exitCode;
    std::string err;  // what stderr holds; none: stderr is empty
    std::string out;  // what stdout holds
};

class DryRunScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(DryRunScript, RefusesASemicolonParamOnEitherRoadUnlessAsked) {
    const ScriptCase &c = GetParam();
    ScenarioRun run;
    WriteFile(run.scenario / "settings.ini", Notice + "[Kasa1]\nParam=1;9600;8;0;1;2;N;90;0;3;4;0;COM1;0\n");
    std::vector<std::string> argv{"/bin/bash", RUN_SCENARIO_PATH, run.scenario.string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    Finished script = RunProgram(argv, std::chrono::seconds(120));

    EXPECT_EQ(script.exitCode, c.exitCode) << script.out << script.err;
    if (c.err.empty())
        EXPECT_EQ(script.err, "");
    else
        EXPECT_THAT(script.err, HasSubstr(c.err));
    EXPECT_THAT(script.out, HasSubstr(c.out));
}

const std::string SemicolonFault = "[Kasa1] Param field 1 is '1;9600;8;0;1;2;N;90;0;3;4;0;COM1;0', of which the read "
                                   "took only the number 1";

INSTANTIATE_TEST_SUITE_P(
    DryRun, DryRunScript,
    testing::Values(
        ScriptCase{"OnTheSocketRoad", {}, 2, "tarvik-sim: " + SemicolonFault, RefusedResult},
        ScriptCase{"OnTheSocketRoadUnchecked", {"--unchecked-param"}, 0, "",
                   "  remark: " + SemicolonFault},
        ScriptCase{"OnTheSerialRoad", {"--serial"}, 2,
                   "tarvik-sim runs without a device\ntarvik-sim: " + SemicolonFault, RefusedResult},
        ScriptCase{"OnTheSerialRoadUnchecked", {"--serial", "--unchecked-param"}, 1,
                   "tarvik-sim runs without a device\n",
                   "  link: no serial port named (field 13 of the register's Param is empty)\n"}),
    [](const testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
