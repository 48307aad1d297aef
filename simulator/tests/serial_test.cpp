// tarvik-sim with the link on a serial port: the host's end of a socat pty
// pair mapped to a COM port of the Wine prefix, device-sim --tty at 9600
// baud on the other end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "scenario_run.h"
#include "serial_line.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::ContainsRegex;
using testing::HasSubstr;
using namespace std::chrono_literals;

// The example on the serial road, the register's Param naming this port and speed.
void UseSerialPort(const ScenarioRun &run, const std::string &port, const std::string &device, int speed = 9600) {
    WriteFile(run.scenario / "settings.ini", "[KVXBox]\nPytaj=1\n[Kasa1]\nParam=1," + std::to_string(speed) +
                                                 ",8,0,1,2,N,90,0,3,4,0," + port + ",0\n");
    WriteFile(run.scenario / "scenario.toml", "[device]\nlink = \"serial\"\n" + device);
}

// A copy of the example and a line for it; skipped where socat makes none.
class OnALine : public testing::Test {
protected:
    void SetUp() override {
        if (!line.failure.empty()) GTEST_SKIP() << line.failure;
    }

    ScenarioRun run;
    SerialLine line{run.folder.path};
};

struct LineCase {
    const char *name;
    const char *device;  // more [device] lines
    const char *answers;
    const char *deviceScript;
    int exitCode;
    std::vector<std::size_t> taken;
    const char *trace;
    const char *result;
    int speed = 9600;  // in the register's Param, and device-sim's
};

class OverALine : public OnALine, public testing::WithParamInterface<LineCase> {};

TEST_P(OverALine, EndsAsTheDeviceAndThePersonDecide) {
    const LineCase &c = GetParam();
    UseSerialPort(run, line.port, std::string(c.device) + "[questions]\nanswers = " + c.answers + "\n", c.speed);
    DeviceSim device(run.folder.path, c.deviceScript, line.deviceEnd, c.speed);
    Finished sim = RunProgram(TarvikSim({run.scenario.string()}));
    std::string log = device.Stop();

    EXPECT_EQ(sim.exitCode, c.exitCode) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("link: opened " + line.port + " at " + std::to_string(c.speed) + " baud, "));
    EXPECT_THAT(sim.out, HasSubstr(c.trace));
    EXPECT_THAT(sim.out, HasSubstr(std::string("result: ") + c.result));
    EXPECT_THAT(sim.out, HasSubstr("link: closed " + line.port + "\n"));
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, c.taken)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Serial, OverALine,
    testing::Values(
        LineCase{"TheExample", "", "[\"yes\"]", "", 0, {0, 1, 2, 3, 4, 5, 6, 7},
                 "at 9600 baud, 8N1\n  -> line 1: 01 4D 8F 4B 41 20 50 53 5A 45 4E 4E 41 20 54 59 50 20 34 35 30 20 31 4B 47 09 31 3B 33 "
                 "2C 34 39 3B 42 04",
                 "the record index reached the count 8: closed, passed on (8 sent, 8 with ACK)"},
        LineCase{"NakAnsweredYes", "", "[\"yes\", \"yes\"]", "ack,nak", 1, {0, 2, 3, 4, 5, 6, 7},
                 "<- 0x15 NAK for record 2 (records.csv:3)\n  question \"uwaga\": Nie otrzymano potwierdzenia ACK",
                 "the record index reached the count 8: closed, passed on (8 sent, 7 with ACK, 1 not acknowledged)"},
        // The port's own time-out ends the wait: 90 units of 10 ms.
        LineCase{"SilentDevice", "time_unit_ms = 10\n", "[\"yes\"]", "ack,silent", 1, {0},
                 "(time-out 90 x 10 ms) for record 2 (records.csv:3)",
                 "no byte received (time-out): closed, passed on (2 sent, 1 with ACK)"},
        // Noise is a byte that is not ACK: the person is asked, and says no.
        LineCase{"NoiseOnTheLine", "", "[\"yes\", \"no\"]", "ack,byte:0xA5", 1, {0},
                 "<- 0xA5 for record 2 (records.csv:3)\n  question \"uwaga\": Nie otrzymano potwierdzenia ACK",
                 "a byte other than ACK, the continue question answered no: closed (2 sent, 1 with ACK)"},
        LineCase{"SevenBitsEvenParity", "framing = \"7E1\"\n", "[\"yes\"]", "", 0, {0, 1, 2, 3, 4, 5, 6, 7},
                 "at 9600 baud, 7E1", "the record index reached the count 8"},
        // Speeds past the 16 bits' signed half, and past 65535.
        LineCase{"At38400Baud", "", "[\"yes\"]", "", 0, {0, 1, 2, 3, 4, 5, 6, 7}, "at 38400 baud, 8N1",
                 "the record index reached the count 8: closed, passed on (8 sent, 8 with ACK)", 38400},
        LineCase{"At115200Baud", "", "[\"yes\"]", "", 0, {0, 1, 2, 3, 4, 5, 6, 7}, "at 115200 baud, 8N1",
                 "the record index reached the count 8: closed, passed on (8 sent, 8 with ACK)", 115200}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// The port's own read time-out is the host's 90 units of time_unit_ms.
TEST_F(OnALine, ALateAnswerIsTakenAndSilenceWaitsOutTheTimeOut) {
    UseSerialPort(run, line.port, "");
    WriteFile(run.scenario / "scenario.toml", LateToml + "link = \"serial\"\n");
    DeviceSim device(run.folder.path, LateScript, line.deviceEnd, 9600, LateAnswerMs);
    Finished sim = RunProgram(TarvikSim({run.scenario.string()}));
    std::string log = device.Stop();

    ExpectTheWaitLastedItsTimeOut(sim.exitCode, sim.out);
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, {0})) << log;
}

TEST_F(OnALine, ADeviceUnpluggedMidTransferEndsTheWaitAtOnceNamingThePort) {
    // A time-out of 90 s: the test ends long before it unless the line's
    // going away ends the wait.
    UseSerialPort(run, line.port, "time_unit_ms = 1000\n");
    DeviceSim device(run.folder.path, "ack*3,silent", line.deviceEnd);
    Background sim(TarvikSim({run.scenario.string()}), run.folder.path, "tarvik-sim");
    for (int i = 0; i < 3000 && ReadFile(device.log).find("-> silent") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_THAT(ReadFile(device.log), HasSubstr("-> silent")) << ReadFile(sim.out);
    line.Unplug();
    auto unplugged = std::chrono::steady_clock::now();
    int code = sim.Wait(60s);
    std::string out = ReadFile(sim.out);

    EXPECT_EQ(code, 1) << out << ReadFile(sim.err);
    EXPECT_LT(std::chrono::steady_clock::now() - unplugged, 30s) << "the wait ran to its time-out";
    EXPECT_THAT(out, HasSubstr("<- nothing: " + line.port + ": the line is gone (Windows error "));
    EXPECT_THAT(out, HasSubstr(", awaiting the answer to record 4 (records.csv:5)"));
    EXPECT_THAT(out, HasSubstr("result: no byte received (the connection was lost): closed, passed on "
                               "(4 sent, 3 with ACK)"));
    EXPECT_THAT(out, HasSubstr("Wysłano opisów: 3"));
}

TEST_F(OnALine, ADeviceThatFloodsAckFailsAndTheTraceNamesTheStrayBytes) {
    UseSerialPort(run, line.port, "");
    // The device's end sends ACK without a pause and reads nothing.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        int end = ::open(line.deviceEnd.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const std::string acks(4096, '\x06');
        for (pollfd ready{end, POLLOUT, 0}; end >= 0 && !stop;)
            if (::poll(&ready, 1, 50) > 0 && ::write(end, acks.data(), acks.size()) < 0 && errno != EAGAIN) break;
        ::close(end);
    });
    Finished sim = RunProgram(TarvikSim({run.scenario.string()}));
    stop = true;
    flood.join();

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_THAT(sim.out, ContainsRegex("  <- [0-9]+ stray bytes before record [0-9] \\(records.csv:[0-9]\\) went out, "
                                       "dropped: 06 "));
    EXPECT_THAT(sim.out, ContainsRegex("result: the record index reached the count 8: closed, passed on \\(8 sent, "
                                       "8 with ACK, [0-9]+ stray bytes dropped\\)\n"));
}

TEST_F(OnALine, ASpeedThePortDoesNotTakeIsNamedAndNothingIsSent) {
    // Wine runs a port at 38400 baud where the system takes no other speed.
    UseSerialPort(run, line.port, "", 1000);
    Finished sim = RunProgram(TarvikSim({run.scenario.string()}));

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("link: cannot open " + line.port +
                                   ": cannot set 1000 baud 8N1: the port runs at 38400 baud instead"));
    EXPECT_THAT(sim.out, HasSubstr("result: the link did not open: nothing sent"));
    EXPECT_EQ(sim.out.find("-> line"), std::string::npos);
}

TEST(Serial, APortThatDoesNotExistIsNamedAndNothingIsSent) {
    ScenarioRun run;
    // Below the ports the tests map, above those Wine gives the machine's.
    fs::path link = DosDevices() / "com39";
    ASSERT_FALSE(fs::is_symlink(link)) << link << " is mapped here";
    UseSerialPort(run, "COM39", "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string()}));

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("link: cannot open COM39: no such port (Windows error 2)"));
    EXPECT_THAT(sim.out, HasSubstr("result: the link did not open: nothing sent"));
    EXPECT_EQ(sim.out.find("-> line"), std::string::npos);
}

TEST_F(OnALine, APortAlreadyOpenIsBusyAndAStopEndsTheOtherHostsWaitAtOnce) {
    UseSerialPort(run, line.port, "time_unit_ms = 1000\n");
    DeviceSim device(run.folder.path, "silent", line.deviceEnd);
    // The first host holds the port, waiting 90 s for the first answer.
    Background first(TarvikSim({run.scenario.string()}), run.folder.path, "first");
    ASSERT_TRUE(first.WaitForOutput("-> line 1:", 60s)) << ReadFile(first.out);
    Finished second = RunProgram(TarvikSim({run.scenario.string()}));

    EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr("link: cannot open " + line.port +
                                      ": port busy, another program has it open (Windows error 5)"));
    EXPECT_THAT(second.out, HasSubstr("result: the link did not open: nothing sent"));

    ::kill(first.pid, SIGINT);
    auto stopped = std::chrono::steady_clock::now();
    int code = first.Wait(60s);
    EXPECT_EQ(code, 4) << ReadFile(first.out);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 20s);
    EXPECT_THAT(ReadFile(first.out), HasSubstr("<- no answer awaited for record 1 (records.csv:2), the run is stopping"));
    EXPECT_THAT(ReadFile(first.out), HasSubstr("link: closed " + line.port));
}

// The line as the host set it, read back from the host's end of the pair
// while tarvik-sim holds the port open: what the trace names is what the
// port was given. A pty keeps the speed, the stop bits and the flow control
// it is set to; its data bits it keeps at 8 and its parity bit off whatever
// it is given, but the parity asked for stays in the flags beside them: the
// input's parity check, odd (or mark) and stick (mark or space).
char ParityOf(const termios &set) {
    if ((set.c_iflag & INPCK) == 0) return 'N';
    bool odd = (set.c_cflag & PARODD) != 0;
    if ((set.c_cflag & CMSPAR) != 0) return odd ? 'M' : 'S';
    return odd ? 'O' : 'E';
}

struct SettingsCase {
    const char *name;
    const char *framing;
    int speed;
    speed_t baud;
    bool twoStopBits;
};

class PortSettings : public OnALine, public testing::WithParamInterface<SettingsCase> {};

TEST_P(PortSettings, AreWhatTheTraceNames) {
    const SettingsCase &c = GetParam();
    UseSerialPort(run, line.port, std::string("framing = \"") + c.framing + "\"\n", c.speed);
    DeviceSim device(run.folder.path, "silent", line.deviceEnd, c.speed);
    // Waiting 9 s for the first answer, with the port open.
    Background sim(TarvikSim({run.scenario.string()}), run.folder.path, "tarvik-sim");
    ASSERT_TRUE(sim.WaitForOutput("-> line 1:", 60s)) << ReadFile(sim.out);
    int end = ::open(line.hostEnd.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(end, 0) << line.hostEnd << ": " << std::strerror(errno);
    termios set{};
    ASSERT_EQ(::tcgetattr(end, &set), 0) << std::strerror(errno);
    ::close(end);
    ::kill(sim.pid, SIGINT);
    EXPECT_EQ(sim.Wait(60s), 4) << ReadFile(sim.out);

    EXPECT_THAT(ReadFile(sim.out), HasSubstr("link: opened " + line.port + " at " + std::to_string(c.speed) +
                                             " baud, " + c.framing + "\n"));
    EXPECT_EQ(::cfgetospeed(&set), c.baud);
    EXPECT_EQ(::cfgetispeed(&set), c.baud);
    EXPECT_EQ((set.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(ParityOf(set), c.framing[1]);
    EXPECT_EQ(set.c_cflag & CRTSCTS, 0u) << "no flow control on a three-wire line";
    EXPECT_EQ(set.c_iflag & (IXON | IXOFF), 0u);
}

INSTANTIATE_TEST_SUITE_P(Serial, PortSettings,
                         testing::Values(SettingsCase{"EightNoneOne", "8N1", 9600, B9600, false},
                                         SettingsCase{"EightNoneTwo", "8N2", 9600, B9600, true},
                                         SettingsCase{"SevenEvenTwoAt19200", "7E2", 19200, B19200, true},
                                         SettingsCase{"SevenOddOneAt19200", "7O1", 19200, B19200, false},
                                         SettingsCase{"EightMarkOne", "8M1", 9600, B9600, false},
                                         SettingsCase{"EightSpaceOne", "8S1", 9600, B9600, false}),
                         [](const testing::TestParamInfo<SettingsCase> &info) { return std::string(info.param.name); });

TEST(Serial, TheScriptRunsTheExampleOverALineOnItsOwnPortAndPutsThePortBack) {
    {
        // A pty pair alone, mapped to no port: nothing of a prefix touched.
        TempFolder folder;
        devicesimtest::PtyPair probe(folder.path);
        if (!probe.Failure().empty()) GTEST_SKIP() << probe.Failure();
    }
    fs::path com1 = DosDevices() / "com1";
    std::string before = fs::is_symlink(com1) ? fs::read_symlink(com1).string() : "";
    Finished run = RunProgram({"/bin/bash", RUN_SCENARIO_PATH, "--serial"}, std::chrono::seconds(120));

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Nothing on stderr: among others, no grep of device-sim's log before
    // the log was there (the script makes it before device-sim starts).
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, HasSubstr("link: opened COM1 at 9600 baud, 8N1"));
    EXPECT_THAT(run.out, HasSubstr("result: the record index reached the count 8: closed, passed on "
                                   "(8 sent, 8 with ACK)"));
    EXPECT_THAT(run.out, HasSubstr("serving the line "));
    EXPECT_THAT(run.out, HasSubstr("goods list device-sim received (8 records):\n"));
    EXPECT_EQ(fs::is_symlink(com1) ? fs::read_symlink(com1).string() : "", before);
}

}  // namespace
}  // namespace simtest
