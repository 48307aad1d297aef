#include "devicesim/src/server.h"

#include "devicesim/tests/loopback_client.h"
#include "devicesim/tests/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace devicesim {
namespace {

using namespace std::chrono_literals;
using testing::framed;
using testing::LoopbackClient;
using testing::Reply;

const Reply kAckReply = Reply::of(0x06);
const Reply kNakReply = Reply::of(0x15);

// The server running on its own thread, as the device-sim process runs it,
// with its files in a temporary directory. The time limit is a safety net
// where a test does not set one; every test ends well before.
class RunningServer {
public:
    explicit RunningServer(ServerOptions options, std::chrono::milliseconds time_limit = 10s)
        : end_(time_limit),
          journal_(display_, files_.file("goods.txt"), files_.file("goods.raw"), end_),
          server_(std::move(options), journal_, end_),
          run_(std::async(std::launch::async, [this] { return server_.run(); }).share())
    {
    }

    ~RunningServer()
    {
        end_.request_stop();
        run_.wait();
    }

    std::uint16_t port() const { return server_.port(); }
    void request_stop() { end_.request_stop(); }

    // The reason it stopped, or nothing if it is still running after `wait`.
    std::optional<StopReason> stopped_within(std::chrono::milliseconds wait)
    {
        if (run_.wait_for(wait) != std::future_status::ready) {
            return std::nullopt;
        }
        return run_.get();
    }

    std::filesystem::path goods_path() const { return files_.file("goods.txt"); }
    std::string goods() const { return testing::read_file(goods_path()); }
    std::string raw() const { return testing::read_file(files_.file("goods.raw")); }

    // Only once the run is over: the thread writes it until then.
    std::string display_after_stop()
    {
        end_.request_stop();
        run_.wait();
        return display_.str();
    }

private:
    testing::TempDir files_;
    std::ostringstream display_;
    RunEnd end_;
    Journal journal_;
    Server server_;
    std::shared_future<StopReason> run_;
};

ServerOptions options_with(std::string_view script = "")
{
    ServerOptions options;
    options.device.script = AnswerScript::parse(script);
    return options;
}

TEST(ServerTest, AcceptedRecordsGoToTheGoodsListAndRawFile)
{
    RunningServer server(options_with());
    const std::vector<std::string> lines = {
        framed("M\x86ka pszenna 1kg", "5900000000012 3,49"),
        framed("\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1", "x"),
        framed("Kawa \x9B", ""),
    };
    LoopbackClient client(server.port());
    for (const std::string& line : lines) {
        client.send(line);
        EXPECT_EQ(client.read_reply(), kAckReply);
    }
    client.close();

    EXPECT_EQ(server.goods(), "Mąka pszenna 1kg\t5900000000012 3,49\n"
                              "ĄĆĘŁŃÓŚŹŻ\tx\n"
                              "Kawa \uFFFD\t\n");
    EXPECT_EQ(server.raw(), lines[0] + lines[1] + lines[2]);
    const std::string display = server.display_after_stop();
    EXPECT_NE(display.find("#1  \"Mąka pszenna 1kg\"  \"5900000000012 3,49\"  -> ACK"), std::string::npos)
        << display;
    EXPECT_NE(display.find("#3  \"Kawa \\x9B\""), std::string::npos) << display;
}

struct ScriptedRun {
    std::string name;
    std::string script;
    std::vector<Reply> replies;           // to lines 1, 2, ... sent one at a time
    std::vector<std::size_t> accepted;    // the lines that must be in the goods list
};

void PrintTo(const ScriptedRun& run, std::ostream* out) { *out << run.name; }

class ScriptedAnswerTest : public ::testing::TestWithParam<ScriptedRun> {};

TEST_P(ScriptedAnswerTest, AnswersEachLineAsScriptedAndListsOnlyTheAccepted)
{
    const ScriptedRun& run = GetParam();
    RunningServer server(options_with(run.script));
    LoopbackClient client(server.port());
    std::string sent;
    for (std::size_t i = 0; i < run.replies.size(); ++i) {
        const std::string line = framed("item " + std::to_string(i + 1), "t");
        client.send(line);
        sent += line;
        // A short wait is enough to tell silence from an answer on loopback.
        EXPECT_EQ(client.read_reply(300ms), run.replies[i]) << "line " << i + 1;
    }
    std::string expected_goods;
    for (const std::size_t line : run.accepted) {
        expected_goods += "item " + std::to_string(line) + "\tt\n";
    }
    EXPECT_EQ(server.goods(), expected_goods);
    EXPECT_EQ(server.raw(), sent);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedAnswerTest,
    ::testing::Values(
        ScriptedRun{"EveryKind",
                    "ack,nak,stray,byte:0x41,silent,ack,drop",
                    {kAckReply, kNakReply, Reply::of(0x3F), Reply::of(0x41), Reply::nothing(), kAckReply,
                     Reply::closed()},
                    {1, 6}},
        ScriptedRun{"BeyondTheScriptAcks", "nak", {kNakReply, kAckReply, kAckReply}, {2, 3}}),
    [](const auto& info) { return info.param.name; });

TEST(ServerTest, ScriptGoesOnAcrossReconnects)
{
    RunningServer server(options_with("drop"));
    const std::string line = framed("Cukier", "1");
    {
        LoopbackClient first(server.port());
        first.send(line);
        EXPECT_EQ(first.read_reply(), Reply::closed());
    }
    LoopbackClient retry(server.port());
    retry.send(line);
    EXPECT_EQ(retry.read_reply(), kAckReply);
    EXPECT_EQ(server.goods(), "Cukier\t1\n");
}

struct MalformedInput {
    std::string name;
    std::string bytes;
    Reply reply;
};

void PrintTo(const MalformedInput& input, std::ostream* out) { *out << input.name; }

class MalformedInputTest : public ::testing::TestWithParam<MalformedInput> {};

TEST_P(MalformedInputTest, AnswersAndKeepsServingTheSameClient)
{
    RunningServer server(options_with());
    LoopbackClient client(server.port());
    client.send(GetParam().bytes);
    EXPECT_EQ(client.read_reply(), GetParam().reply);
    client.send(framed("Dobra", "1"));
    EXPECT_EQ(client.read_reply(), kAckReply);
    EXPECT_EQ(client.read_reply(100ms), Reply::nothing());
    EXPECT_EQ(server.goods(), "Dobra\t1\n");
    EXPECT_EQ(server.raw(), GetParam().bytes + framed("Dobra", "1"));
}

INSTANTIATE_TEST_SUITE_P(
    Garbage, MalformedInputTest,
    ::testing::Values(MalformedInput{"MissingTab", "\x01no tab\x04", kNakReply},
                      MalformedInput{"EotWithoutSoh", "\x04", kNakReply},
                      MalformedInput{"GarbageEndedByEot", "junk\tjunk\x04", kNakReply},
                      MalformedInput{"OverFourKiB", "\x01" + std::string(5000, 'x') + "\t1\x04", kNakReply}),
    [](const auto& info) { return info.param.name; });

TEST(ServerTest, GarbageBeforeSohIsSkippedAndTheLineAccepted)
{
    RunningServer server(options_with());
    LoopbackClient client(server.port());
    client.send("\r\nnoise" + framed("S\xA2l", "2"));
    EXPECT_EQ(client.read_reply(), kAckReply);
    EXPECT_EQ(server.goods(), "Sól\t2\n");
}

TEST(ServerTest, LineCutShortBySohIsNotAnswered)
{
    RunningServer server(options_with());
    LoopbackClient client(server.port());
    client.send("\x01half a line" + framed("Pieprz", "3"));
    EXPECT_EQ(client.read_reply(), kAckReply);
    EXPECT_EQ(client.read_reply(200ms), Reply::nothing());
    EXPECT_EQ(server.goods(), "Pieprz\t3\n");
}

TEST(ServerTest, ServesAGoodClientAfterOneThatSentGarbageAndReset)
{
    RunningServer server(options_with());
    {
        LoopbackClient garbage(server.port());
        garbage.send(std::string(10000, '\x01') + "\xFF\xFE\x01unterminated");
        garbage.reset();
    }
    {
        LoopbackClient unfinished(server.port());
        unfinished.send("\x01" + std::string(6000, 'z'));
        unfinished.close();
    }
    LoopbackClient good(server.port());
    good.send(framed("Herbata", "4"));
    EXPECT_EQ(good.read_reply(), kAckReply);
    EXPECT_EQ(server.goods(), "Herbata\t4\n");
}

TEST(ServerTest, ServesClientsOneAfterAnother)
{
    RunningServer server(options_with());
    LoopbackClient first(server.port());
    first.send(framed("pierwszy", "1"));
    ASSERT_EQ(first.read_reply(), kAckReply);

    LoopbackClient second(server.port());
    second.send(framed("drugi", "2"));
    EXPECT_EQ(second.read_reply(200ms), Reply::nothing());
    first.close();
    EXPECT_EQ(second.read_reply(), kAckReply);
    EXPECT_EQ(server.goods(), "pierwszy\t1\ndrugi\t2\n");
}

// Clients beyond the listen queue would hang in connect (each client's
// connect gives up after its 2 s send limit); these all get in and wait.
TEST(ServerTest, ManyClientsWaitTheirTurnWhileOneIsServed)
{
    RunningServer server(options_with());
    auto first = std::make_unique<LoopbackClient>(server.port());
    first->send(framed("pierwszy", "1"));
    ASSERT_EQ(first->read_reply(), kAckReply);

    std::vector<std::unique_ptr<LoopbackClient>> waiting;
    for (int i = 0; i < 64; ++i) {
        waiting.push_back(std::make_unique<LoopbackClient>(server.port()));
        waiting.back()->send(framed("czeka", std::to_string(i)));
    }
    first.reset();
    for (auto& client : waiting) {
        EXPECT_EQ(client->read_reply(), kAckReply);
        client.reset();
    }
}

TEST(ServerTest, OnceStopsWhenTheFirstClientCloses)
{
    ServerOptions options = options_with();
    options.device.once = true;
    RunningServer server(std::move(options));
    LoopbackClient client(server.port());
    client.send(framed("a", "b"));
    EXPECT_EQ(client.read_reply(), kAckReply);
    EXPECT_EQ(server.stopped_within(100ms), std::nullopt);
    client.close();
    EXPECT_EQ(server.stopped_within(2s), StopReason::ClientFinished);
}

TEST(ServerTest, OnceKeepsServingAfterAScriptedDrop)
{
    ServerOptions options = options_with("drop");
    options.device.once = true;
    RunningServer server(std::move(options));
    {
        LoopbackClient dropped(server.port());
        dropped.send(framed("a", "b"));
        EXPECT_EQ(dropped.read_reply(), Reply::closed());
    }
    EXPECT_EQ(server.stopped_within(100ms), std::nullopt);
    LoopbackClient retry(server.port());
    retry.send(framed("a", "b"));
    EXPECT_EQ(retry.read_reply(), kAckReply);
    retry.close();
    EXPECT_EQ(server.stopped_within(2s), StopReason::ClientFinished);
}

TEST(ServerTest, TimeLimitStopsAnIdleServer)
{
    RunningServer server(options_with(), 200ms);
    EXPECT_EQ(server.stopped_within(2s), StopReason::TimeLimit);
}

TEST(ServerTest, TimeLimitCutsOffAClientThatNeverFinishes)
{
    RunningServer server(options_with(), 300ms);
    LoopbackClient client(server.port());
    client.send("\x01never ends");
    EXPECT_EQ(server.stopped_within(2s), StopReason::TimeLimit);
    EXPECT_EQ(client.read_reply(), Reply::closed());
}

TEST(ServerTest, StopRequestEndsTheRunWithAClientConnected)
{
    RunningServer server(options_with());
    LoopbackClient client(server.port());
    client.send(framed("a", "b"));
    ASSERT_EQ(client.read_reply(), kAckReply);
    server.request_stop();
    EXPECT_EQ(server.stopped_within(2s), StopReason::StopRequested);
}

TEST(ServerTest, DropsAClientThatDoesNotReadAndServesTheNext)
{
    ServerOptions options = options_with();
    options.device.send_limit = 300ms;
    RunningServer server(std::move(options));
    {
        LoopbackClient stuck = testing::connect_not_reading(server.port());
        EXPECT_TRUE(stuck.closed_by_device_within(10s));
    }
    LoopbackClient next(server.port());
    next.send(framed("Herbata", "4"));
    EXPECT_EQ(next.read_reply(), kAckReply);
    const std::string display = server.display_after_stop();
    EXPECT_NE(display.find("client 1 dropped: it does not read its answers"), std::string::npos);
    EXPECT_NE(display.find("client 2 connected"), std::string::npos);
}

// However long the send limit, a stop ends the run while an answer waits
// for a client that does not read.
TEST(ServerTest, StopRequestEndsTheRunWhileAnAnswerCannotGoOut)
{
    ServerOptions options = options_with();
    options.device.send_limit = 1h;
    RunningServer server(std::move(options));
    LoopbackClient stuck = testing::connect_not_reading(server.port());
    ASSERT_TRUE(testing::stops_growing(server.goods_path()));
    server.request_stop();
    EXPECT_EQ(server.stopped_within(5s), StopReason::StopRequested);
    EXPECT_TRUE(stuck.closed_by_device_within(5s));
    EXPECT_NE(server.display_after_stop().find("client 1 cut off: the device is stopping"), std::string::npos);
}

TEST(ServerTest, AnswerWaitsForTheDeviceToStoreTheRecord)
{
    ServerOptions options = options_with();
    options.device.answer_delay = 300ms;
    RunningServer server(std::move(options));
    LoopbackClient client(server.port());
    const auto sent = std::chrono::steady_clock::now();
    client.send(framed("a", "b"));
    EXPECT_EQ(client.read_reply(5s), kAckReply);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
    EXPECT_EQ(server.goods(), "a\tb\n");
}

TEST(ServerTest, StopRequestEndsTheRunWhileARecordIsStored)
{
    ServerOptions options = options_with();
    options.device.answer_delay = 1h;
    RunningServer server(std::move(options));
    LoopbackClient client(server.port());
    client.send(framed("a", "b"));
    ASSERT_TRUE(testing::stops_growing(server.goods_path()));
    server.request_stop();
    EXPECT_EQ(server.stopped_within(5s), StopReason::StopRequested);
    EXPECT_EQ(client.read_reply(), Reply::closed());
}

TEST(ServerTest, PortInUseFailsWithTheAddressInTheMessage)
{
    UniqueFd taken(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken.get(), 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    std::ostringstream display;
    const RunEnd end(10s);
    Journal journal(display, {}, {}, end);
    ServerOptions options;
    options.port = port;
    try {
        Server server(options, journal, end);
        FAIL() << "bound a port that is in use";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::address_in_use);
        EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    }
}

}  // namespace
}  // namespace devicesim
