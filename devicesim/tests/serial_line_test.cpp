// device-sim on a serial line: the program as a child process serving one
// end of a socat pty pair, the test being the host on the other end.
#include "devicesim/tests/device_sim_child.h"
#include "devicesim/tests/pty_pair.h"
#include "devicesim/tests/reply.h"
#include "devicesim/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace devicesim {
namespace {

using namespace std::chrono_literals;
using testing::DeviceSimChild;
using testing::framed;
using testing::LineHost;
using testing::PtyPair;
using testing::Reply;
using testing::read_file;

const Reply kAckReply = Reply::of(0x06);

// A pty pair in a fresh directory, device-sim started on its device end.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pair_.emplace(dir_.path());
        if (!pair_->failure().empty()) {
            GTEST_SKIP() << "no pty pair to test on: " << pair_->failure();
        }
        device_end_ = pair_->device_end();
        host_end_ = pair_->host_end();
    }

    // Returns once the device has opened the line.
    DeviceSimChild& start_device(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--tty", device_end_.string(), "--out", goods_path().string()});
        DeviceSimChild& device = device_.emplace(args, dir_);
        EXPECT_TRUE(device.says_within("line 1 opened\n", 10s)) << device.out() << device.err();
        return device;
    }

    // The far end goes away: socat ends and its links go.
    void cut_the_line() { pair_.reset(); }
    void bring_the_line_back()
    {
        pair_.emplace(dir_.path());
        ASSERT_EQ(pair_->failure(), "");
    }

    const testing::TempDir& dir() const { return dir_; }
    std::filesystem::path goods_path() const { return dir_.file("goods.txt"); }
    std::string goods() const { return read_file(goods_path()); }
    std::string raw() const { return read_file(dir_.file("goods.txt.raw")); }
    // Named even while the line is gone.
    const std::filesystem::path& device_end() const { return device_end_; }
    LineHost host() const { return LineHost(host_end_); }

private:
    testing::TempDir dir_;
    std::optional<PtyPair> pair_;
    std::filesystem::path device_end_;
    std::filesystem::path host_end_;
    std::optional<DeviceSimChild> device_;
};

// Bytes a cooked line would take for itself: interrupt, XON/XOFF, kill
// line, suspend, quit, CR, LF, erase.
const std::string kLineControlBytes = "\x03\x11\x13\x15\x1A\x1C\r\n\x7F";

TEST_F(LineTest, ExampleLinesAreAcknowledgedAndOnceStopsWhenTheLineGoes)
{
    DeviceSimChild& device = start_device({"--once", "--timeout", "60"});
    const std::vector<std::string> lines = {
        framed("M\x86ka pszenna typ 450 1kg", "1;3,49;B"),
        framed("\xA1urek \x9El\x86ski 0.5l", "6;6,49;B"),
        framed("Woda \xA6r\xA2""dlana 1.5l", "8;1,89;A"),
        framed("Kontrolne", kLineControlBytes),
    };
    LineHost line = host();
    for (const std::string& bytes : lines) {
        line.send(bytes);
        EXPECT_EQ(line.read_reply(), kAckReply);
    }
    EXPECT_EQ(line.read_reply(300ms), Reply::nothing());
    EXPECT_EQ(goods(), "Mąka pszenna typ 450 1kg\t1;3,49;B\n"
                       "Żurek śląski 0.5l\t6;6,49;B\n"
                       "Woda źródlana 1.5l\t8;1,89;A\n"
                       "Kontrolne\t" + kLineControlBytes + "\n");
    EXPECT_EQ(raw(), lines[0] + lines[1] + lines[2] + lines[3]);

    cut_the_line();
    EXPECT_EQ(device.exit_code_within(5s), 0) << device.err();
    const std::string out = device.out();
    EXPECT_NE(out.find("serving the line " + device_end().string() + " at its own speed\n"), std::string::npos)
        << out;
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

void PrintTo(const ScriptedLine& run, std::ostream* out) { *out << run.name; }

class ScriptedLineTest : public LineTest, public ::testing::WithParamInterface<ScriptedLine> {};

TEST_P(ScriptedLineTest, AnswersEachLineAsScripted)
{
    start_device({"--script", GetParam().script, "--timeout", "60"});
    LineHost line = host();
    for (std::size_t i = 0; i < GetParam().replies.size(); ++i) {
        line.send(framed("item " + std::to_string(i + 1), "t"));
        const Reply expected = GetParam().replies[i];
        // Silence is told from an answer by a short wait: a silent line
        // is never answered later.
        EXPECT_EQ(line.read_reply(expected == Reply::nothing() ? 500ms : 5000ms), expected) << "line " << i + 1;
    }
    EXPECT_EQ(goods(), GetParam().goods);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedLineTest,
    ::testing::Values(ScriptedLine{"NakThenAck", "nak", {Reply::of(0x15), kAckReply}, "item 2\tt\n"},
                      ScriptedLine{"SilentThenAck", "silent", {Reply::nothing(), kAckReply}, "item 2\tt\n"},
                      // A cooked line would send LF as CR LF.
                      ScriptedLine{"StrayAndLineFeed",
                                   "stray,byte:0x0A",
                                   {Reply::of(0x3F), Reply::of(0x0A), kAckReply},
                                   "item 3\tt\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(LineTest, ScriptedDropClosesTheLineAndOpensItAgain)
{
    DeviceSimChild& device = start_device({"--script", "drop", "--once", "--timeout", "60"});
    const std::string record = framed("Cukier bia\x92y 1kg", "2;4,19;B");
    LineHost line = host();
    line.send(record);
    EXPECT_EQ(line.read_reply(500ms), Reply::nothing());
    ASSERT_TRUE(device.says_within("line 1 dropped by the script: closed, to be opened again\nline 2 opened\n", 10s))
        << device.out();
    line.send(record);
    EXPECT_EQ(line.read_reply(), kAckReply);
    EXPECT_EQ(goods(), "Cukier biały 1kg\t2;4,19;B\n");
    EXPECT_NE(device.out().find("#2  \"Cukier biały 1kg\""), std::string::npos) << device.out();
}

TEST_F(LineTest, FarEndClosingMidLineIsLoggedAndTheLineServedWhenItComesBack)
{
    DeviceSimChild& device = start_device({"--timeout", "60"});
    const std::string half = "\x01M\x86ka";
    {
        LineHost line = host();
        line.send(half);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (raw() != half && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(raw(), half);
    }
    cut_the_line();
    ASSERT_TRUE(device.says_within("  rejected: no EOT, 5 bytes  -> not answered\n"
                                   "line 1 lost: the far end closed it\n"
                                   "waiting for the line: " + device_end().string() + ": no such file\n",
                                   10s))
        << device.out();

    bring_the_line_back();
    ASSERT_TRUE(device.says_within("line 2 opened\n", 10s)) << device.out();
    LineHost line = host();
    line.send(framed("Mas\x92o", "3"));
    EXPECT_EQ(line.read_reply(), kAckReply);
    EXPECT_EQ(goods(), "Masło\t3\n");

    device.signal(SIGTERM);
    EXPECT_EQ(device.exit_code_within(5s), 0);
    EXPECT_NE(device.out().find("line 2 cut off: the device is stopping\nstopping: stop requested\n"),
              std::string::npos)
        << device.out();
}

speed_t output_speed(const std::filesystem::path& end)
{
    const UniqueFd fd(::open(end.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios settings{};
    if (!fd || ::tcgetattr(fd.get(), &settings) != 0) {
        return B0;
    }
    return ::cfgetospeed(&settings);
}

TEST_F(LineTest, ASpeedIsSetOnTheLineAndAPseudoTerminalPacedAtIt)
{
    DeviceSimChild& device = start_device({"--baud", "4800", "--answer-delay", "200", "--timeout", "60"});
    EXPECT_EQ(output_speed(device_end()), B4800);
    EXPECT_NE(device.out().find("serving the line " + device_end().string() +
                                " at 4800 baud, paced (a pseudo-terminal keeps no time)\n"),
              std::string::npos)
        << device.out();

    // 240 bytes at 4800 baud take half a second to come in; then the device
    // stores the record, and its answer takes a byte time to go out.
    const std::string record = framed(std::string(200, 'x'), std::string(37, '1'));
    ASSERT_EQ(record.size(), 240u);
    const auto line_time = 500ms + 200ms + 2'083'333ns;
    LineHost line = host();
    const auto sent = std::chrono::steady_clock::now();
    line.send(record);
    EXPECT_EQ(line.read_reply(10s), kAckReply);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(took, line_time);
    // A loaded machine may answer late, never early.
    EXPECT_LT(took, line_time + 5s);
}

TEST_F(LineTest, ASecondDeviceOnTheSameLineIsRefusedAsBusy)
{
    start_device({"--timeout", "60"});
    DeviceSimChild second({"--tty", device_end().string(), "--timeout", "5"}, dir());
    EXPECT_EQ(second.exit_code_within(5s), 1);
    EXPECT_NE(second.err().find("device-sim: " + device_end().string() + ": busy: another program has the line open"),
              std::string::npos)
        << second.err();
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

void PrintTo(const StopCase& run, std::ostream* out) { *out << run.name; }

class StopOnLineTest : public LineTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopOnLineTest, EndsTheRunAtOnce)
{
    const bool by_signal = GetParam().stop == StopBy::Signal;
    std::vector<std::string> args = {"--timeout", by_signal ? "3600" : "5"};
    if (GetParam().situation == Situation::PacedLineComingIn) {
        args.insert(args.end(), {"--baud", "50"});
    }
    if (GetParam().situation == Situation::RecordBeingStored) {
        args.insert(args.end(), {"--answer-delay", "3600000"});
    }
    DeviceSimChild& device = start_device(args);

    std::optional<LineHost> line;
    switch (GetParam().situation) {
    case Situation::LineGone:
        cut_the_line();
        ASSERT_TRUE(device.says_within("waiting for the line: ", 10s)) << device.out();
        break;
    case Situation::PacedLineComingIn:
        line.emplace(host());
        // The device logs the skipped bytes once the SOH after them has
        // come in, a second on; the rest of the line takes 20 s more.
        line->send("junk" + framed(std::string(97, 'x'), "1"));
        ASSERT_TRUE(device.says_within("skipped 4 bytes outside a line\n", 10s)) << device.out();
        break;
    case Situation::RecordBeingStored:
        line.emplace(host());
        line->send(framed("a", "b"));
        ASSERT_TRUE(device.says_within("#1  \"a\"  \"b\"  -> ACK\n", 10s)) << device.out();
        break;
    }
    if (by_signal) {
        device.signal(SIGTERM);
    }
    EXPECT_EQ(device.exit_code_within(by_signal ? 5s : 10s), 0) << device.err();
    const std::string out = device.out();
    EXPECT_TRUE(out.ends_with(by_signal ? "stopping: stop requested\n" : "stopping: time limit reached\n")) << out;
    if (line) {
        EXPECT_EQ(line->read_reply(100ms), Reply::nothing());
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
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace devicesim
