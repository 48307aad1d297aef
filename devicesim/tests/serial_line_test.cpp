// device-sim on a serial line: the program as a child process serving one
// end of a socat pty pair, the test being the host on the other end.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devicesim/tests/device_sim_child.h"
#include "devicesim/tests/pty_pair.h"
#include "devicesim/tests/reply.h"
#include "devicesim/tests/temp_dir.h"

namespace devicesim {
namespace {

using namespace std::chrono_literals;
using devicesimtest::DeviceSimChild;
using devicesimtest::Framed;
using devicesimtest::LineHost;
using devicesimtest::PtyPair;
using devicesimtest::ReadFile;
using devicesimtest::Reply;

const Reply AckReply = Reply::Of(0x06);

// A pty pair in a fresh directory, device-sim started on its device end.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        pair_.emplace(dir_.Path());
        if (!pair_->Failure().empty()) GTEST_SKIP() << "no pty pair to test on: " << pair_->Failure();
        deviceEnd_ = pair_->DeviceEnd();
        hostEnd_ = pair_->HostEnd();
    }

    // Returns once the device has opened the line.
    DeviceSimChild &StartDevice(std::vector<std::string> args) {
        args.insert(args.begin(), {"--tty", deviceEnd_.string(), "--out", GoodsPath().string()});
        DeviceSimChild &device = device_.emplace(args, dir_);
        EXPECT_TRUE(device.SaysWithin("line 1 opened\n", 60s)) << device.Out() << device.Err();
        return device;
    }

    // The far end goes away: socat ends and its links go.
    void CutTheLine() { pair_.reset(); }
    void BringTheLineBack() {
        pair_.emplace(dir_.Path());
        ASSERT_EQ(pair_->Failure(), "");
    }

    const devicesimtest::TempDir &Dir() const { return dir_; }
    std::filesystem::path GoodsPath() const { return dir_.File("goods.txt"); }
    std::string Goods() const { return ReadFile(GoodsPath()); }
    std::string Raw() const { return ReadFile(dir_.File("goods.txt.raw")); }
    // Named even while the line is gone.
    const std::filesystem::path &DeviceEnd() const { return deviceEnd_; }
    LineHost Host() const { return LineHost(hostEnd_); }

private:
    devicesimtest::TempDir dir_;
    std::optional<PtyPair> pair_;
    std::filesystem::path deviceEnd_;
    std::filesystem::path hostEnd_;
    std::optional<DeviceSimChild> device_;
};

// Bytes a cooked line would take for itself: interrupt, XON/XOFF, kill
// line, suspend, quit, CR, LF, erase.
const std::string LineControlBytes = "\x03\x11\x13\x15\x1A\x1C\r\n\x7F";

TEST_F(LineTest, ExampleLinesAreAcknowledgedAndOnceStopsWhenTheLineGoes) {
    DeviceSimChild &device = StartDevice({"--once", "--timeout", "60"});
    const std::vector<std::string> lines = {
        Framed("M\x86ka pszenna typ 450 1kg", "1;3,49;B"),
        Framed("\xA1urek \x9El\x86ski 0.5l", "6;6,49;B"),
        Framed("Woda \xA6r\xA2"
               "dlana 1.5l",
               "8;1,89;A"),
        Framed("Kontrolne", LineControlBytes),
    };
    LineHost line = Host();
    for (const std::string &bytes : lines) {
        line.Send(bytes);
        EXPECT_EQ(line.ReadReply(), AckReply);
    }
    EXPECT_EQ(line.ReadReply(300ms), Reply::Nothing());
    EXPECT_EQ(Goods(),
              "Mąka pszenna typ 450 1kg\t1;3,49;B\n"
              "Żurek śląski 0.5l\t6;6,49;B\n"
              "Woda źródlana 1.5l\t8;1,89;A\n"
              "Kontrolne\t" +
                  LineControlBytes + "\n");
    EXPECT_EQ(Raw(), lines[0] + lines[1] + lines[2] + lines[3]);

    CutTheLine();
    EXPECT_EQ(device.ExitCodeWithin(60s), 0) << device.Err();
    const std::string out = device.Out();
    EXPECT_NE(out.find("serving the line " + DeviceEnd().string() + " at its own speed\n"), std::string::npos) << out;
    EXPECT_NE(out.find("#1  \"Mąka pszenna typ 450 1kg\"  \"1;3,49;B\"  -> ACK"), std::string::npos) << out;
    EXPECT_NE(out.find("line 1 lost: the far end closed it\nstopping: the far end closed the line\n"),
              std::string::npos)
        << out;
}

struct ScriptedLine {
    std::string name;
    std::string script;
    std::vector<Reply> replies;  // to lines 1, 2, ... sent one at a time
    std::string goods;
};

void PrintTo(const ScriptedLine &run, std::ostream *out) { *out << run.name; }

class ScriptedLineTest : public LineTest, public ::testing::WithParamInterface<ScriptedLine> {};

TEST_P(ScriptedLineTest, AnswersEachLineAsScripted) {
    StartDevice({"--script", GetParam().script, "--timeout", "60"});
    LineHost line = Host();
    for (std::size_t i = 0; i < GetParam().replies.size(); ++i) {
        line.Send(Framed("item " + std::to_string(i + 1), "t"));
        const Reply expected = GetParam().replies[i];
        // No wait, however long, tells silence from a late answer: a byte
        // sent for a silent line would be read as the next line's answer.
        if (expected != Reply::Nothing()) {
            EXPECT_EQ(line.ReadReply(60s), expected) << "line " << i + 1;
        }
    }
    EXPECT_EQ(Goods(), GetParam().goods);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedLineTest,
    ::testing::Values(ScriptedLine{"NakThenAck", "nak", {Reply::Of(0x15), AckReply}, "item 2\tt\n"},
                      ScriptedLine{"SilentThenAck", "silent", {Reply::Nothing(), AckReply}, "item 2\tt\n"},
                      // A cooked line would send LF as CR LF.
                      ScriptedLine{"StrayAndLineFeed",
                                   "stray,byte:0x0A",
                                   {Reply::Of(0x3F), Reply::Of(0x0A), AckReply},
                                   "item 3\tt\n"}),
    [](const auto &info) { return info.param.name; });

TEST_F(LineTest, ScriptedDropClosesTheLineAndOpensItAgain) {
    DeviceSimChild &device = StartDevice({"--script", "drop", "--once", "--timeout", "60"});
    const std::string record = Framed("Cukier bia\x92y 1kg", "2;4,19;B");
    LineHost line = Host();
    line.Send(record);
    EXPECT_EQ(line.ReadReply(500ms), Reply::Nothing());
    ASSERT_TRUE(device.SaysWithin("line 1 dropped by the script: closed, to be opened again\nline 2 opened\n", 60s))
        << device.Out();
    line.Send(record);
    EXPECT_EQ(line.ReadReply(), AckReply);
    EXPECT_EQ(Goods(), "Cukier biały 1kg\t2;4,19;B\n");
    EXPECT_NE(device.Out().find("#2  \"Cukier biały 1kg\""), std::string::npos) << device.Out();
}

TEST_F(LineTest, FarEndClosingMidLineIsLoggedAndTheLineServedWhenItComesBack) {
    DeviceSimChild &device = StartDevice({"--timeout", "60"});
    const std::string half = "\x01M\x86ka";
    {
        LineHost line = Host();
        line.Send(half);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (Raw() != half && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(Raw(), half);
    }
    CutTheLine();
    ASSERT_TRUE(
        device.SaysWithin("  rejected: no EOT, 5 bytes  -> not answered\n"
                          "line 1 lost: the far end closed it\n"
                          "waiting for the line: " +
                              DeviceEnd().string() + ": no such file\n",
                          10s))
        << device.Out();

    BringTheLineBack();
    ASSERT_TRUE(device.SaysWithin("line 2 opened\n", 60s)) << device.Out();
    LineHost line = Host();
    line.Send(Framed("Mas\x92o", "3"));
    EXPECT_EQ(line.ReadReply(), AckReply);
    EXPECT_EQ(Goods(), "Masło\t3\n");

    device.Signal(SIGTERM);
    EXPECT_EQ(device.ExitCodeWithin(60s), 0);
    EXPECT_NE(device.Out().find("line 2 cut off: the device is stopping\nstopping: stop requested\n"),
              std::string::npos)
        << device.Out();
}

speed_t OutputSpeed(const std::filesystem::path &end) {
    const UniqueFd fd(::open(end.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios settings{};
    if (!fd || ::tcgetattr(fd.Get(), &settings) != 0) return B0;
    return ::cfgetospeed(&settings);
}

TEST_F(LineTest, ASpeedIsSetOnTheLineAndAPseudoTerminalPacedAtIt) {
    DeviceSimChild &device = StartDevice({"--baud", "4800", "--answer-delay", "200", "--timeout", "60"});
    EXPECT_EQ(OutputSpeed(DeviceEnd()), B4800);
    EXPECT_NE(device.Out().find("serving the line " + DeviceEnd().string() +
                                " at 4800 baud, paced (a pseudo-terminal keeps no time)\n"),
              std::string::npos)
        << device.Out();

    // 240 bytes at 4800 baud take half a second to come in; then the device
    // stores the record, and its answer takes a byte time to go out.
    const std::string record = Framed(std::string(200, 'x'), std::string(37, '1'));
    ASSERT_EQ(record.size(), 240u);
    const auto lineTime = 500ms + 200ms + 2'083'333ns;
    LineHost line = Host();
    const auto sent = std::chrono::steady_clock::now();
    line.Send(record);
    EXPECT_EQ(line.ReadReply(60s), AckReply);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(took, lineTime);
    // A loaded machine may answer late, never early.
    EXPECT_LT(took, lineTime + 5s);
}

TEST_F(LineTest, ASecondDeviceOnTheSameLineIsRefusedAsBusy) {
    StartDevice({"--timeout", "60"});
    DeviceSimChild second({"--tty", DeviceEnd().string(), "--timeout", "5"}, Dir());
    EXPECT_EQ(second.ExitCodeWithin(60s), 1);
    EXPECT_NE(second.Err().find("device-sim: " + DeviceEnd().string() + ": busy: another program has the line open"),
              std::string::npos)
        << second.Err();
}

enum class Situation {
    LineGone,           // the far end went away; the device waits for it
    PacedLineComingIn,  // a line that takes 20 s at 50 baud
    RecordBeingStored,  // an answer delay of an hour
};
enum class StopBy { Signal, TimeLimit };

struct StopCase {
    std::string name;
    Situation situation;
    StopBy stop;
};

void PrintTo(const StopCase &run, std::ostream *out) { *out << run.name; }

class StopOnLineTest : public LineTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopOnLineTest, EndsTheRunAtOnce) {
    const bool bySignal = GetParam().stop == StopBy::Signal;
    std::vector<std::string> args = {"--timeout", bySignal ? "3600" : "5"};
    if (GetParam().situation == Situation::PacedLineComingIn) args.insert(args.end(), {"--baud", "50"});
    if (GetParam().situation == Situation::RecordBeingStored) args.insert(args.end(), {"--answer-delay", "3600000"});
    DeviceSimChild &device = StartDevice(args);

    std::optional<LineHost> line;
    switch (GetParam().situation) {
    case Situation::LineGone:
        CutTheLine();
        ASSERT_TRUE(device.SaysWithin("waiting for the line: ", 60s)) << device.Out();
        break;
    case Situation::PacedLineComingIn:
        line.emplace(Host());
        // The device logs the skipped bytes once the SOH after them has
        // come in, a second on; the rest of the line takes 20 s more.
        line->Send("junk" + Framed(std::string(97, 'x'), "1"));
        ASSERT_TRUE(device.SaysWithin("skipped 4 bytes outside a line\n", 60s)) << device.Out();
        break;
    case Situation::RecordBeingStored:
        line.emplace(Host());
        line->Send(Framed("a", "b"));
        ASSERT_TRUE(device.SaysWithin("#1  \"a\"  \"b\"  -> ACK\n", 60s)) << device.Out();
        break;
    }
    if (bySignal) device.Signal(SIGTERM);
    EXPECT_EQ(device.ExitCodeWithin(60s), 0) << device.Err();
    const std::string out = device.Out();
    EXPECT_TRUE(out.ends_with(bySignal ? "stopping: stop requested\n" : "stopping: time limit reached\n")) << out;
    if (line) {
        EXPECT_EQ(line->ReadReply(100ms), Reply::Nothing());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopOnLineTest,
    ::testing::Values(StopCase{"SignalWhileTheLineIsGone", Situation::LineGone, StopBy::Signal},
                      StopCase{"TimeLimitWhileTheLineIsGone", Situation::LineGone, StopBy::TimeLimit},
                      StopCase{"SignalWhileAPacedLineComesIn", Situation::PacedLineComingIn, StopBy::Signal},
                      StopCase{"TimeLimitWhileAPacedLineComesIn", Situation::PacedLineComingIn, StopBy::TimeLimit},
                      StopCase{"SignalWhileARecordIsStored", Situation::RecordBeingStored, StopBy::Signal},
                      StopCase{"TimeLimitWhileARecordIsStored", Situation::RecordBeingStored, StopBy::TimeLimit}),
    [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace devicesim
