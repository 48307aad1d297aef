// The device-sim program as scripts start it: a child process found through
// --port-file, stopped by --once, --timeout or a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devicesim/tests/device_sim_child.h"
#include "devicesim/tests/loopback_client.h"
#include "devicesim/tests/temp_dir.h"

namespace devicesim {
namespace {

using namespace std::chrono_literals;
using devicesimtest::DeviceSimChild;
using devicesimtest::Framed;
using devicesimtest::LoopbackClient;
using devicesimtest::ReadFile;
using devicesimtest::Reply;
using devicesimtest::TempDir;
using Stdout = DeviceSimChild::Stdout;

std::optional<std::uint16_t> PortFrom(const std::filesystem::path &portFile) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = ReadFile(portFile);
        if (!text.empty()) return static_cast<std::uint16_t>(std::stoul(text));
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(DeviceSimProcessTest, OnceTransferWritesFilesAndExitsCleanly) {
    TempDir dir;
    const auto goods = dir.File("goods.txt");
    DeviceSimChild device({"--port", "0", "--port-file", dir.File("port").string(), "--out", goods.string(), "--script",
                           "nak", "--once", "--timeout", "10"},
                          dir);
    const auto port = PortFrom(dir.File("port"));
    ASSERT_TRUE(port) << device.Err();

    const std::string first = Framed("\xA1ywiec", "5901234123457 4,20");
    const std::string second = Framed("Jab\x92ko", "5907777000001 0,89");
    LoopbackClient host(*port);
    host.Send(first);
    EXPECT_EQ(host.ReadReply(), Reply::Of(0x15));
    host.Send(first);
    EXPECT_EQ(host.ReadReply(), Reply::Of(0x06));
    host.Send(second);
    EXPECT_EQ(host.ReadReply(), Reply::Of(0x06));
    host.Close();

    EXPECT_EQ(device.ExitCodeWithin(60s), 0) << device.Err();
    EXPECT_EQ(ReadFile(goods), "Żywiec\t5901234123457 4,20\nJabłko\t5907777000001 0,89\n");
    EXPECT_EQ(ReadFile(dir.File("goods.txt.raw")), first + first + second);
    const std::string out = device.Out();
    EXPECT_NE(out.find("listening on 127.0.0.1:" + std::to_string(*port)), std::string::npos) << out;
    EXPECT_NE(out.find("#1  \"Żywiec\"  \"5901234123457 4,20\"  -> NAK"), std::string::npos) << out;
    EXPECT_NE(out.find("#3  \"Jabłko\""), std::string::npos) << out;
    EXPECT_NE(out.find("stopping: the client closed its connection"), std::string::npos) << out;
}

// "{dir}" in a test's arguments and messages stands for its directory.
std::string InDir(std::string text, const TempDir &dir) {
    if (const auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.File("").string());
    return text;
}

std::vector<std::string> InDir(const std::vector<std::string> &args, const TempDir &dir) {
    std::vector<std::string> placed;
    for (const std::string &arg : args) placed.push_back(InDir(arg, dir));
    return placed;
}

// What the directory holds besides the children's stdout and stderr files.
std::set<std::string> LeftIn(const TempDir &dir) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("stdout-", 0) != 0 && name.rfind("stderr-", 0) != 0) names.insert(name);
    }
    return names;
}

// Without --out the device keeps no files: not a goods list, not the raw
// bytes, in its working folder or anywhere the test can see.
TEST(DeviceSimProcessTest, WithoutOutItWritesNoFiles) {
    TempDir dir;
    DeviceSimChild device({"--port-file", dir.File("port").string(), "--once", "--timeout", "10"}, dir);
    const auto port = PortFrom(dir.File("port"));
    ASSERT_TRUE(port) << device.Err();
    std::filesystem::remove(dir.File("port"));

    LoopbackClient host(*port);
    host.Send(Framed("Mas\x92o", "3;7,99;B"));
    EXPECT_EQ(host.ReadReply(), Reply::Of(0x06));
    host.Close();

    EXPECT_EQ(device.ExitCodeWithin(60s), 0) << device.Err();
    EXPECT_NE(device.Out().find("#1  \"Masło\"  \"3;7,99;B\"  -> ACK"), std::string::npos) << device.Out();
    EXPECT_EQ(LeftIn(dir), std::set<std::string>{});
}

struct BadRun {
    std::string name;
    std::vector<std::string> args;  // "{dir}": the test's directory, here and in the message
    int exitCode;
    std::string message;  // what stderr must say after "device-sim: "
};

void PrintTo(const BadRun &run, std::ostream *out) { *out << run.name; }

class BadRunTest : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadRunTest, FailsWithItsExitCodeAndAMessageAndLeavesNothing) {
    TempDir dir;
    std::ofstream(dir.File("device.script"), std::ios::binary) << "ack\r\nnak*2\r\nbogus\r\n";
    std::filesystem::create_directory(dir.File("folder"));
    const std::set<std::string> before = LeftIn(dir);
    DeviceSimChild device(InDir(GetParam().args, dir), dir);
    EXPECT_EQ(device.ExitCodeWithin(60s), GetParam().exitCode);
    EXPECT_NE(device.Err().find("device-sim: " + InDir(GetParam().message, dir)), std::string::npos) << device.Err();
    EXPECT_EQ(LeftIn(dir), before);
}

constexpr int ExitFailed = 1;
constexpr int ExitBadCommandLine = 2;

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BadRunTest,
    ::testing::Values(
        BadRun{"UnknownScriptWord",
               {"--script", "ack,bogus", "--timeout", "5"},
               ExitBadCommandLine,
               "script item 2 'bogus': unknown answer"},
        BadRun{"BadScriptFileLine",
               {"--script-file", "{dir}device.script", "--timeout", "5"},
               ExitBadCommandLine,
               "{dir}device.script:3: script item 1 'bogus': unknown answer"},
        BadRun{"ScriptAndScriptFile",
               {"--script", "ack", "--script-file", "{dir}device.script"},
               ExitBadCommandLine,
               "--script excludes --script-file"},
        BadRun{"UnknownOption", {"--colour"}, ExitBadCommandLine, "The following argument was not expected: --colour"},
        BadRun{"PortNotANumber", {"--port", "x"}, ExitBadCommandLine, "--port: 'x' is not a whole number"},
        BadRun{"PortNegative", {"--port", "-1"}, ExitBadCommandLine, "--port: '-1' is not a whole number"},
        BadRun{"PortOutOfRange", {"--port", "70000"}, ExitBadCommandLine, "--port: 70000 is out of range 0 to 65535"},
        BadRun{"PortHuge",
               {"--port", std::string(100'000, '9')},
               ExitBadCommandLine,
               "--port: 9999999999999999999999999999999999999999... (100000 bytes) is out of range 0 to 65535\n"},
        BadRun{"ZeroTimeout", {"--timeout", "0"}, ExitBadCommandLine, "--timeout: 0 is out of range 0.01 to 86400\n"},
        BadRun{"TimeoutTooLong",
               {"--timeout", "86400.5"},
               ExitBadCommandLine,
               "--timeout: 86400.5 is out of range 0.01 to 86400\n"},
        BadRun{"TimeoutNan", {"--timeout", "nan"}, ExitBadCommandLine, "--timeout: 'nan' is not a number"},
        BadRun{"TimeoutInf", {"--timeout", "inf"}, ExitBadCommandLine, "--timeout: 'inf' is not a number"},
        BadRun{"TimeoutHex", {"--timeout", "0x10"}, ExitBadCommandLine, "--timeout: '0x10' is not a number"},
        BadRun{"TimeoutExponent", {"--timeout", "1e1"}, ExitBadCommandLine, "--timeout: '1e1' is not a number"},
        BadRun{"TimeoutWithSpace", {"--timeout", " 3"}, ExitBadCommandLine, "--timeout: ' 3' is not a number"},
        BadRun{"ZeroSendTimeout",
               {"--send-timeout", "0"},
               ExitBadCommandLine,
               "--send-timeout: 0 is out of range 0.01 to 86400\n"},
        BadRun{
            "SendTimeoutNan", {"--send-timeout", "nan"}, ExitBadCommandLine, "--send-timeout: 'nan' is not a number"},
        BadRun{"AnswerDelayHex",
               {"--answer-delay", "0x10"},
               ExitBadCommandLine,
               "--answer-delay: '0x10' is not a whole number"},
        BadRun{"AnswerDelayFraction",
               {"--answer-delay", "1.5"},
               ExitBadCommandLine,
               "--answer-delay: '1.5' is not a whole number"},
        BadRun{"EmptyTty", {"--tty", ""}, ExitBadCommandLine, "--tty: the path is empty"},
        BadRun{"EmptyOut", {"--out", ""}, ExitBadCommandLine, "--out: the path is empty"},
        BadRun{"EmptyPortFile", {"--port-file", ""}, ExitBadCommandLine, "--port-file: the path is empty"},
        BadRun{"GoodsFileCannotBeWritten",
               {"--out", "{dir}missing/goods.txt", "--timeout", "5"},
               ExitFailed,
               "cannot open"},
        BadRun{"RawFileCannotBeWritten",
               {"--out", "{dir}goods.txt", "--raw", "{dir}missing/raw", "--timeout", "5"},
               ExitFailed,
               "cannot open"},
        BadRun{"GoodsFileIsAFolder",
               {"--out", "{dir}folder", "--timeout", "5"},
               ExitFailed,
               "cannot open {dir}folder for writing: Is a directory"},
        BadRun{"PortFileCannotBeWritten",
               {"--port-file", "{dir}missing/port", "--timeout", "5"},
               ExitFailed,
               "cannot write the port file {dir}missing/port: No such file or directory"},
        BadRun{"PortFileIsAFolder",
               {"--port-file", "{dir}folder", "--timeout", "5"},
               ExitFailed,
               "cannot write the port file {dir}folder: it is a directory"},
        BadRun{"TtyMissing", {"--tty", "{dir}ttyUSB7", "--timeout", "5"}, ExitFailed, "{dir}ttyUSB7: no such file"},
        BadRun{"TtyIsAFile",
               {"--tty", "{dir}device.script", "--timeout", "5"},
               ExitFailed,
               "{dir}device.script: not a tty"},
        BadRun{"TtyIsADirectory", {"--tty", "{dir}", "--timeout", "5"}, ExitFailed, "{dir}: is a directory, not a tty"},
        BadRun{"BaudNotALineSpeed",
               {"--tty", "{dir}ttyUSB7", "--baud", "9601"},
               ExitBadCommandLine,
               "--baud: 9601 is not a speed a line can be set to (50, 75, 110,"},
        BadRun{"BaudHex",
               {"--tty", "{dir}ttyUSB7", "--baud", "0x2580"},
               ExitBadCommandLine,
               "--baud: '0x2580' is not a whole number"},
        BadRun{"BaudWithoutTty", {"--baud", "9600"}, ExitBadCommandLine, "--baud requires --tty"},
        BadRun{"TtyAndPort", {"--tty", "{dir}ttyUSB7", "--port", "5000"}, ExitBadCommandLine, "--port excludes --tty"}),
    [](const auto &info) { return info.param.name; });

struct Information {
    std::string name;
    std::string option;
    std::string shows;  // part of stdout
};

void PrintTo(const Information &request, std::ostream *out) { *out << request.name; }

class InformationTest : public ::testing::TestWithParam<Information> {};

TEST_P(InformationTest, IsShownAndNothingRuns) {
    TempDir dir;
    DeviceSimChild device({GetParam().option, "--port-file", dir.File("port").string()}, dir);
    EXPECT_EQ(device.ExitCodeWithin(60s), 0) << device.Err();
    EXPECT_NE(device.Out().find(GetParam().shows), std::string::npos) << device.Out();
    EXPECT_FALSE(std::filesystem::exists(dir.File("port")));
}

INSTANTIATE_TEST_SUITE_P(
    Options, InformationTest,
    ::testing::Values(Information{"Version", "--version", "device-sim " DEVICE_SIM_VERSION "\n"},
                      Information{"HelpListsTheExitCodes", "--help",
                                  "Exit codes:\n  0  a normal end: --once done, the time limit reached or a stop "
                                  "signal (stdout's last line says which)\n  1  could not start or go on"}),
    [](const auto &info) { return info.param.name; });

TEST(DeviceSimProcessTest, PortInUseFails) {
    TempDir dir;
    DeviceSimChild first({"--port-file", dir.File("port").string(), "--timeout", "10"}, dir);
    const auto port = PortFrom(dir.File("port"));
    ASSERT_TRUE(port) << first.Err();

    DeviceSimChild second({"--port", std::to_string(*port), "--timeout", "5"}, dir);
    EXPECT_EQ(second.ExitCodeWithin(60s), ExitFailed);
    EXPECT_NE(second.Err().find("cannot listen on 127.0.0.1:" + std::to_string(*port)), std::string::npos)
        << second.Err();
}

TEST(DeviceSimProcessTest, TimeoutEndsTheRunWhileAnAnswerCannotGoOut) {
    TempDir dir;
    DeviceSimChild device({"--port-file", dir.File("port").string(), "--send-timeout", "3600", "--timeout", "2"}, dir);
    const auto port = PortFrom(dir.File("port"));
    ASSERT_TRUE(port) << device.Err();
    LoopbackClient stuck = devicesimtest::ConnectNotReading(*port);
    EXPECT_EQ(device.ExitCodeWithin(30s), 0) << device.Err();
    EXPECT_NE(device.Out().find("client 1 cut off: the device is stopping\nstopping: time limit reached\n"),
              std::string::npos);
}

TEST(DeviceSimProcessTest, TimeoutEndsAnIdleRun) {
    TempDir dir;
    DeviceSimChild device({"--once", "--timeout", "0.3"}, dir);
    EXPECT_EQ(device.ExitCodeWithin(60s), 0) << device.Err();
    EXPECT_NE(device.Out().find("stopping: time limit reached"), std::string::npos) << device.Out();
}

// Whatever output holds the device, the time limit ends the run, and the
// exit code says the output could not be written. Each output is full, or
// has no reader, before the device starts, so that it holds the device from
// its first write, however fast the machine.
struct BlockedOutput {
    std::string name;
    std::vector<std::string> args;  // "{dir}": the test's directory, here and in the message
    Stdout out;
    std::string fifo;     // made in the directory first; empty: none
    bool fifoReader;      // the test opens the FIFO for reading, fills it and reads nothing
    bool sendsALine;      // a client sends a line, for the device to write down
    std::string message;  // what stderr must say after "device-sim: "
};

void PrintTo(const BlockedOutput &run, std::ostream *out) { *out << run.name; }

class BlockedOutputTest : public ::testing::TestWithParam<BlockedOutput> {};

TEST_P(BlockedOutputTest, TimeoutEndsTheRunWithExitCode1) {
    const BlockedOutput &run = GetParam();
    // A line comes in only once the device listens, which on a loaded
    // machine may be after the time limit: then the run is tried again with
    // a limit twice as long.
    for (int limit = 1;; limit *= 2) {
        SCOPED_TRACE("--timeout " + std::to_string(limit));
        TempDir dir;
        UniqueFd reader;
        if (!run.fifo.empty()) {
            ASSERT_EQ(::mkfifo(dir.File(run.fifo).c_str(), 0600), 0);
            if (run.fifoReader) {
                reader = UniqueFd(::open(dir.File(run.fifo).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                ASSERT_TRUE(reader);
                UniqueFd writer(::open(dir.File(run.fifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
                ASSERT_TRUE(writer);
                devicesimtest::FillPipe(writer.Get());
            }
        }
        std::vector<std::string> args = InDir(run.args, dir);
        args.insert(args.end(), {"--timeout", std::to_string(limit)});
        DeviceSimChild device(args, dir, run.out);
        std::optional<LoopbackClient> host;
        if (run.sendsALine) {
            const auto port = PortFrom(dir.File("port"));
            ASSERT_TRUE(port) << device.Err();
            host.emplace(*port);
            host->Send(Framed("a", "b"));
        }
        const std::optional<int> code = device.ExitCodeWithin(std::chrono::seconds(limit) + 60s);
        if (run.sendsALine && code == 0 && device.Out().find("#1") == std::string::npos && limit < 64) continue;
        EXPECT_EQ(code, 1) << device.Out() << device.Err();
        EXPECT_NE(device.Err().find("device-sim: " + InDir(run.message, dir)), std::string::npos) << device.Err();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BlockedOutputTest,
    ::testing::Values(
        BlockedOutput{"StdoutAPipeNobodyReads",
                      {},
                      Stdout::FullPipe,
                      "",
                      false,
                      false,
                      "cannot write stdout: nobody reads it (time limit reached)\n"},
        BlockedOutput{"GoodsListAFifoWithoutAReader",
                      {"--out", "{dir}goods.fifo", "--raw", "{dir}raw"},
                      Stdout::File,
                      "goods.fifo",
                      false,
                      false,
                      "cannot open {dir}goods.fifo for writing: nobody opened it for reading (time limit reached)\n"},
        BlockedOutput{"RawFileAFifoNobodyReads",
                      {"--port-file", "{dir}port", "--out", "{dir}goods.txt", "--raw", "{dir}raw.fifo"},
                      Stdout::File,
                      "raw.fifo",
                      true,
                      true,
                      "cannot write {dir}raw.fifo: nobody reads it (time limit reached)\n"}),
    [](const auto &info) { return info.param.name; });

// The time limit is far off: only the signal can end the run while the
// device waits to write a display line nobody reads (stdout full from the
// start, its first line already waits).
TEST(DeviceSimProcessTest, StopSignalEndsTheRunWhileStdoutIsBlocked) {
    TempDir dir;
    DeviceSimChild device({"--timeout", "3600"}, dir, Stdout::FullPipe);
    ASSERT_TRUE(device.CatchesWithin(SIGTERM, 60s));

    device.Signal(SIGTERM);
    EXPECT_EQ(device.ExitCodeWithin(30s), 1) << device.Err();
    EXPECT_NE(device.Err().find("device-sim: cannot write stdout: nobody reads it (stop requested)\n"),
              std::string::npos)
        << device.Err();
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, EndsTheRunCleanlyWithAClientConnected) {
    TempDir dir;
    DeviceSimChild device({"--port-file", dir.File("port").string(), "--timeout", "30"}, dir);
    const auto port = PortFrom(dir.File("port"));
    ASSERT_TRUE(port) << device.Err();
    LoopbackClient host(*port);
    host.Send(Framed("a", "b"));
    ASSERT_EQ(host.ReadReply(), Reply::Of(0x06));

    device.Signal(GetParam());
    EXPECT_EQ(device.ExitCodeWithin(60s), 0) << device.Err();
    EXPECT_NE(device.Out().find("stopping: stop requested"), std::string::npos) << device.Out();
}

// The send limit is far off: only the signal can end the run while the
// device waits to send an answer the client does not read.
TEST_P(StopSignalTest, EndsTheRunWhileAnAnswerCannotGoOut) {
    TempDir dir;
    DeviceSimChild device({"--port-file", dir.File("port").string(), "--out", dir.File("goods.txt").string(),
                           "--send-timeout", "3600", "--timeout", "3600"},
                          dir);
    const auto port = PortFrom(dir.File("port"));
    ASSERT_TRUE(port) << device.Err();
    LoopbackClient stuck = devicesimtest::ConnectNotReading(*port);
    ASSERT_TRUE(devicesimtest::StopsGrowing(dir.File("goods.txt")));

    device.Signal(GetParam());
    EXPECT_EQ(device.ExitCodeWithin(60s), 0) << device.Err();
    const std::string out = device.Out();
    EXPECT_NE(out.find("client 1 cut off: the device is stopping\nstopping: stop requested\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto &info) { return info.param == SIGINT ? "Sigint" : "Sigterm"; });

}  // namespace
}  // namespace devicesim
