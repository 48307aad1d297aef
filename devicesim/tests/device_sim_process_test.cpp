// The device-sim program as scripts start it: a child process found through
// --port-file, stopped by --once, --timeout or a signal.
#include "device_sim_child.hpp"
#include "loopback_client.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devicesim {
namespace {

using namespace std::chrono_literals;
using testing::DeviceSimChild;
using testing::framed;
using testing::LoopbackClient;
using testing::Reply;
using testing::TempDir;
using testing::read_file;

std::optional<std::uint16_t> port_from(const std::filesystem::path& port_file)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = read_file(port_file);
        if (!text.empty()) {
            return static_cast<std::uint16_t>(std::stoul(text));
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(DeviceSimProcessTest, OnceTransferWritesFilesAndExitsCleanly)
{
    TempDir dir;
    const auto goods = dir.file("goods.txt");
    DeviceSimChild device({"--port", "0", "--port-file", dir.file("port").string(), "--out", goods.string(),
                           "--script", "nak", "--once", "--timeout", "10"},
                          dir);
    const auto port = port_from(dir.file("port"));
    ASSERT_TRUE(port) << device.err();

    const std::string first = framed("\xA1ywiec", "5901234123457 4,20");
    const std::string second = framed("Jab\x92ko", "5907777000001 0,89");
    LoopbackClient host(*port);
    host.send(first);
    EXPECT_EQ(host.read_reply(), Reply::of(0x15));
    host.send(first);
    EXPECT_EQ(host.read_reply(), Reply::of(0x06));
    host.send(second);
    EXPECT_EQ(host.read_reply(), Reply::of(0x06));
    host.close();

    EXPECT_EQ(device.exit_code_within(5s), 0) << device.err();
    EXPECT_EQ(read_file(goods), "Żywiec\t5901234123457 4,20\nJabłko\t5907777000001 0,89\n");
    EXPECT_EQ(read_file(dir.file("goods.txt.raw")), first + first + second);
    const std::string out = device.out();
    EXPECT_NE(out.find("listening on 127.0.0.1:" + std::to_string(*port)), std::string::npos) << out;
    EXPECT_NE(out.find("#1  \"Żywiec\"  \"5901234123457 4,20\"  -> NAK"), std::string::npos) << out;
    EXPECT_NE(out.find("#3  \"Jabłko\""), std::string::npos) << out;
    EXPECT_NE(out.find("stopping: the client closed its connection"), std::string::npos) << out;
}

struct BadRun {
    std::string name;
    std::vector<std::string> args;  // "{dir}" stands for the test's directory, here and in the message
    int exit_code;
    std::string message;            // what stderr must say after "device-sim: "
};

void PrintTo(const BadRun& run, std::ostream* out) { *out << run.name; }

class BadRunTest : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadRunTest, FailsWithItsExitCodeAndAMessage)
{
    TempDir dir;
    std::ofstream(dir.file("device.script"), std::ios::binary) << "ack\r\nnak*2\r\nbogus\r\n";
    const auto in_dir = [&dir](std::string text) {
        if (const auto at = text.find("{dir}"); at != std::string::npos) {
            text.replace(at, 5, dir.file("").string());
        }
        return text;
    };
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) {
        args.push_back(in_dir(arg));
    }
    DeviceSimChild device(args, dir);
    EXPECT_EQ(device.exit_code_within(5s), GetParam().exit_code);
    EXPECT_NE(device.err().find("device-sim: " + in_dir(GetParam().message)), std::string::npos) << device.err();
}

constexpr int kExitFailed = 1;
constexpr int kExitBadCommandLine = 2;

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadRunTest,
    ::testing::Values(
        BadRun{"UnknownScriptWord", {"--script", "ack,bogus", "--timeout", "5"}, kExitBadCommandLine,
               "script item 2 'bogus': unknown answer"},
        BadRun{"BadScriptFileLine", {"--script-file", "{dir}device.script", "--timeout", "5"}, kExitBadCommandLine,
               "{dir}device.script:3: script item 1 'bogus': unknown answer"},
        BadRun{"ScriptAndScriptFile", {"--script", "ack", "--script-file", "{dir}device.script"},
               kExitBadCommandLine, "--script excludes --script-file"},
        BadRun{"UnknownOption", {"--colour"}, kExitBadCommandLine,
               "The following argument was not expected: --colour"},
        BadRun{"PortNotANumber", {"--port", "x"}, kExitBadCommandLine, "Could not convert: --port = x"},
        BadRun{"ZeroTimeout", {"--timeout", "0"}, kExitBadCommandLine, "--timeout: Value 0 not in range"},
        BadRun{"ZeroSendTimeout", {"--send-timeout", "0"}, kExitBadCommandLine, "--send-timeout: Value 0 not in range"},
        BadRun{"GoodsFileCannotBeWritten", {"--out", "{dir}missing/goods.txt", "--timeout", "5"}, kExitFailed,
               "cannot open"},
        BadRun{"RawFileCannotBeWritten",
               {"--out", "{dir}goods.txt", "--raw", "{dir}missing/raw", "--timeout", "5"}, kExitFailed,
               "cannot open"},
        BadRun{"PortFileCannotBeWritten", {"--port-file", "{dir}missing/port", "--timeout", "5"}, kExitFailed,
               "cannot write the port file"},
        BadRun{"TtyMissing", {"--tty", "{dir}ttyUSB7", "--timeout", "5"}, kExitFailed, "{dir}ttyUSB7: no such file"},
        BadRun{"TtyIsAFile", {"--tty", "{dir}device.script", "--timeout", "5"}, kExitFailed,
               "{dir}device.script: not a tty"},
        BadRun{"TtyIsADirectory", {"--tty", "{dir}", "--timeout", "5"}, kExitFailed,
               "{dir}: is a directory, not a tty"},
        BadRun{"BaudNotALineSpeed", {"--tty", "{dir}ttyUSB7", "--baud", "9601"}, kExitBadCommandLine,
               "--baud: 9601 not in {50,75,110,"},
        BadRun{"BaudWithoutTty", {"--baud", "9600"}, kExitBadCommandLine, "--baud requires --tty"},
        BadRun{"TtyAndPort", {"--tty", "{dir}ttyUSB7", "--port", "5000"}, kExitBadCommandLine,
               "--port excludes --tty"}),
    [](const auto& info) { return info.param.name; });

struct Information {
    std::string name;
    std::string option;
    std::string shows;  // part of stdout
};

void PrintTo(const Information& request, std::ostream* out) { *out << request.name; }

class InformationTest : public ::testing::TestWithParam<Information> {};

TEST_P(InformationTest, IsShownAndNothingRuns)
{
    TempDir dir;
    DeviceSimChild device({GetParam().option, "--port-file", dir.file("port").string()}, dir);
    EXPECT_EQ(device.exit_code_within(5s), 0) << device.err();
    EXPECT_NE(device.out().find(GetParam().shows), std::string::npos) << device.out();
    EXPECT_FALSE(std::filesystem::exists(dir.file("port")));
}

INSTANTIATE_TEST_SUITE_P(
    Options, InformationTest,
    ::testing::Values(Information{"Version", "--version", "device-sim " DEVICE_SIM_VERSION "\n"},
                      Information{"HelpListsTheExitCodes", "--help",
                                  "Exit codes:\n  0  a normal end: --once done, the time limit reached or a stop "
                                  "signal (stdout's last line says which)\n  1  could not start or go on"}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceSimProcessTest, PortInUseFails)
{
    TempDir dir;
    DeviceSimChild first({"--port-file", dir.file("port").string(), "--timeout", "10"}, dir);
    const auto port = port_from(dir.file("port"));
    ASSERT_TRUE(port) << first.err();

    DeviceSimChild second({"--port", std::to_string(*port), "--timeout", "5"}, dir);
    EXPECT_EQ(second.exit_code_within(5s), kExitFailed);
    EXPECT_NE(second.err().find("cannot listen on 127.0.0.1:" + std::to_string(*port)), std::string::npos)
        << second.err();
}

TEST(DeviceSimProcessTest, TimeoutEndsTheRunWhileAnAnswerCannotGoOut)
{
    TempDir dir;
    DeviceSimChild device({"--port-file", dir.file("port").string(), "--send-timeout", "3600", "--timeout", "2"},
                          dir);
    const auto port = port_from(dir.file("port"));
    ASSERT_TRUE(port) << device.err();
    LoopbackClient stuck = testing::connect_not_reading(*port);
    EXPECT_EQ(device.exit_code_within(30s), 0) << device.err();
    EXPECT_NE(device.out().find("client 1 cut off: the device is stopping\nstopping: time limit reached\n"),
              std::string::npos);
}

TEST(DeviceSimProcessTest, TimeoutEndsAnIdleRun)
{
    TempDir dir;
    DeviceSimChild device({"--once", "--timeout", "0.3"}, dir);
    EXPECT_EQ(device.exit_code_within(5s), 0) << device.err();
    EXPECT_NE(device.out().find("stopping: time limit reached"), std::string::npos) << device.out();
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, EndsTheRunCleanlyWithAClientConnected)
{
    TempDir dir;
    DeviceSimChild device({"--port-file", dir.file("port").string(), "--timeout", "30"}, dir);
    const auto port = port_from(dir.file("port"));
    ASSERT_TRUE(port) << device.err();
    LoopbackClient host(*port);
    host.send(framed("a", "b"));
    ASSERT_EQ(host.read_reply(), Reply::of(0x06));

    device.signal(GetParam());
    EXPECT_EQ(device.exit_code_within(5s), 0) << device.err();
    EXPECT_NE(device.out().find("stopping: stop requested"), std::string::npos) << device.out();
}

// The send limit is far off: only the signal can end the run while the
// device waits to send an answer the client does not read.
TEST_P(StopSignalTest, EndsTheRunWhileAnAnswerCannotGoOut)
{
    TempDir dir;
    DeviceSimChild device({"--port-file", dir.file("port").string(), "--out", dir.file("goods.txt").string(),
                           "--send-timeout", "3600", "--timeout", "3600"},
                          dir);
    const auto port = port_from(dir.file("port"));
    ASSERT_TRUE(port) << device.err();
    LoopbackClient stuck = testing::connect_not_reading(*port);
    ASSERT_TRUE(testing::stops_growing(dir.file("goods.txt")));

    device.signal(GetParam());
    EXPECT_EQ(device.exit_code_within(5s), 0) << device.err();
    const std::string out = device.out();
    EXPECT_NE(out.find("client 1 cut off: the device is stopping\nstopping: stop requested\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Sigint" : "Sigterm"; });

}  // namespace
}  // namespace devicesim
