#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "devicesim/src/server.h"
#include "devicesim/tests/loopback_client.h"
#include "devicesim/tests/temp_dir.h"

namespace devicesim {
namespace {

using namespace std::chrono_literals;
using devicesimtest::Framed;
using devicesimtest::LoopbackClient;
using devicesimtest::Reply;

const Reply AckReply = Reply::Of(0x06);
const Reply NakReply = Reply::Of(0x15);

// The server running on its own thread, as the device-sim process runs it,
// with its files in a temporary directory. The time limit is a safety net
// where a test does not set one; every test ends well before.
class RunningServer {
public:
    explicit RunningServer(ServerOptions options, std::chrono::milliseconds timeLimit = 10s)
        : end_(timeLimit),
          journal_(display_, files_.File("goods.txt"), files_.File("goods.raw"), end_),
          server_(std::move(options), journal_, end_),
          run_(std::async(std::launch::async, [this] { return server_.Run(); }).share()) {}

    ~RunningServer() {
        end_.RequestStop();
        run_.wait();
    }

    std::uint16_t Port() const { return server_.Port(); }
    void RequestStop() { end_.RequestStop(); }

    // The reason it stopped, or nothing if it is still running after `wait`.
    std::optional<StopReason> StoppedWithin(std::chrono::milliseconds wait) {
        if (run_.wait_for(wait) != std::future_status::ready) return std::nullopt;
        return run_.get();
    }

    std::filesystem::path GoodsPath() const { return files_.File("goods.txt"); }
    std::string Goods() const { return devicesimtest::ReadFile(GoodsPath()); }
    std::string Raw() const { return devicesimtest::ReadFile(files_.File("goods.raw")); }

    // Only once the run is over: the thread writes it until then.
    std::string DisplayAfterStop() {
        end_.RequestStop();
        run_.wait();
        return display_.str();
    }

private:
    devicesimtest::TempDir files_;
    std::ostringstream display_;
    RunEnd end_;
    Journal journal_;
    Server server_;
    std::shared_future<StopReason> run_;
};

ServerOptions OptionsWith(std::string_view script = "") {
    ServerOptions options;
    options.device.script = AnswerScript::Parse(script);
    return options;
}

TEST(ServerTest, AcceptedRecordsGoToTheGoodsListAndRawFile) {
    RunningServer server(OptionsWith());
    const std::vector<std::string> lines = {
        Framed("M\x86ka pszenna 1kg", "5900000000012 3,49"),
        Framed("\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1", "x"),
        Framed("Kawa \x9B", ""),
    };
    LoopbackClient client(server.Port());
    for (const std::string &line : lines) {
        client.Send(line);
        EXPECT_EQ(client.ReadReply(), AckReply);
    }
    client.Close();

    EXPECT_EQ(server.Goods(),
              "Mąka pszenna 1kg\t5900000000012 3,49\n"
              "ĄĆĘŁŃÓŚŹŻ\tx\n"
              "Kawa \uFFFD\t\n");
    EXPECT_EQ(server.Raw(), lines[0] + lines[1] + lines[2]);
    const std::string display = server.DisplayAfterStop();
    EXPECT_NE(display.find("#1  \"Mąka pszenna 1kg\"  \"5900000000012 3,49\"  -> ACK"), std::string::npos) << display;
    EXPECT_NE(display.find("#3  \"Kawa \\x9B\""), std::string::npos) << display;
}

struct ScriptedRun {
    std::string name;
    std::string script;
    std::vector<Reply> replies;         // to lines 1, 2, ... sent one at a time
    std::vector<std::size_t> accepted;  // the lines that must be in the goods list
};

void PrintTo(const ScriptedRun &run, std::ostream *out) { *out << run.name; }

class ScriptedAnswerTest : public ::testing::TestWithParam<ScriptedRun> {};

TEST_P(ScriptedAnswerTest, AnswersEachLineAsScriptedAndListsOnlyTheAccepted) {
    const ScriptedRun &run = GetParam();
    RunningServer server(OptionsWith(run.script));
    LoopbackClient client(server.Port());
    std::string sent;
    for (std::size_t i = 0; i < run.replies.size(); ++i) {
        const std::string line = Framed("item " + std::to_string(i + 1), "t");
        client.Send(line);
        sent += line;
        // No wait, however long, tells silence from a late answer: a byte
        // sent for a silent line would be read as the next line's answer.
        if (run.replies[i] != Reply::Nothing()) {
            EXPECT_EQ(client.ReadReply(60s), run.replies[i]) << "line " << i + 1;
        }
    }
    std::string expectedGoods;
    for (const std::size_t line : run.accepted) expectedGoods += "item " + std::to_string(line) + "\tt\n";
    EXPECT_EQ(server.Goods(), expectedGoods);
    EXPECT_EQ(server.Raw(), sent);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptedAnswerTest,
                         ::testing::Values(ScriptedRun{"EveryKind",
                                                       "ack,nak,stray,byte:0x41,silent,ack,drop",
                                                       {AckReply, NakReply, Reply::Of(0x3F), Reply::Of(0x41),
                                                        Reply::Nothing(), AckReply, Reply::Closed()},
                                                       {1, 6}},
                                           ScriptedRun{
                                               "BeyondTheScriptAcks", "nak", {NakReply, AckReply, AckReply}, {2, 3}}),
                         [](const auto &info) { return info.param.name; });

TEST(ServerTest, ScriptGoesOnAcrossReconnects) {
    RunningServer server(OptionsWith("drop"));
    const std::string line = Framed("Cukier", "1");
    {
        LoopbackClient first(server.Port());
        first.Send(line);
        EXPECT_EQ(first.ReadReply(), Reply::Closed());
    }
    LoopbackClient retry(server.Port());
    retry.Send(line);
    EXPECT_EQ(retry.ReadReply(), AckReply);
    EXPECT_EQ(server.Goods(), "Cukier\t1\n");
}

struct MalformedInput {
    std::string name;
    std::string bytes;
    Reply reply;
};

void PrintTo(const MalformedInput &input, std::ostream *out) { *out << input.name; }

class MalformedInputTest : public ::testing::TestWithParam<MalformedInput> {};

TEST_P(MalformedInputTest, AnswersAndKeepsServingTheSameClient) {
    RunningServer server(OptionsWith());
    LoopbackClient client(server.Port());
    client.Send(GetParam().bytes);
    EXPECT_EQ(client.ReadReply(), GetParam().reply);
    client.Send(Framed("Dobra", "1"));
    EXPECT_EQ(client.ReadReply(), AckReply);
    EXPECT_EQ(client.ReadReply(100ms), Reply::Nothing());
    EXPECT_EQ(server.Goods(), "Dobra\t1\n");
    EXPECT_EQ(server.Raw(), GetParam().bytes + Framed("Dobra", "1"));
}

INSTANTIATE_TEST_SUITE_P(Garbage, MalformedInputTest,
                         ::testing::Values(MalformedInput{"MissingTab", "\x01no tab\x04", NakReply},
                                           MalformedInput{"EotWithoutSoh", "\x04", NakReply},
                                           MalformedInput{"GarbageEndedByEot", "junk\tjunk\x04", NakReply},
                                           MalformedInput{"OverFourKiB", "\x01" + std::string(5000, 'x') + "\t1\x04",
                                                          NakReply}),
                         [](const auto &info) { return info.param.name; });

TEST(ServerTest, GarbageBeforeSohIsSkippedAndTheLineAccepted) {
    RunningServer server(OptionsWith());
    LoopbackClient client(server.Port());
    client.Send("\r\nnoise" + Framed("S\xA2l", "2"));
    EXPECT_EQ(client.ReadReply(), AckReply);
    EXPECT_EQ(server.Goods(), "Sól\t2\n");
}

TEST(ServerTest, LineCutShortBySohIsNotAnswered) {
    RunningServer server(OptionsWith());
    LoopbackClient client(server.Port());
    client.Send("\x01half a line" + Framed("Pieprz", "3"));
    EXPECT_EQ(client.ReadReply(), AckReply);
    EXPECT_EQ(client.ReadReply(200ms), Reply::Nothing());
    EXPECT_EQ(server.Goods(), "Pieprz\t3\n");
}

TEST(ServerTest, ServesAGoodClientAfterOneThatSentGarbageAndReset) {
    RunningServer server(OptionsWith());
    {
        LoopbackClient garbage(server.Port());
        garbage.Send(std::string(10000, '\x01') + "\xFF\xFE\x01unterminated");
        garbage.Reset();
    }
    {
        LoopbackClient unfinished(server.Port());
        unfinished.Send("\x01" + std::string(6000, 'z'));
        unfinished.Close();
    }
    LoopbackClient good(server.Port());
    good.Send(Framed("Herbata", "4"));
    EXPECT_EQ(good.ReadReply(), AckReply);
    EXPECT_EQ(server.Goods(), "Herbata\t4\n");
}

TEST(ServerTest, ServesClientsOneAfterAnother) {
    RunningServer server(OptionsWith());
    LoopbackClient first(server.Port());
    first.Send(Framed("pierwszy", "1"));
    ASSERT_EQ(first.ReadReply(), AckReply);

    LoopbackClient second(server.Port());
    second.Send(Framed("drugi", "2"));
    EXPECT_EQ(second.ReadReply(200ms), Reply::Nothing());
    first.Close();
    EXPECT_EQ(second.ReadReply(), AckReply);
    EXPECT_EQ(server.Goods(), "pierwszy\t1\ndrugi\t2\n");
}

// Clients beyond the listen queue would hang in connect (each client's
// connect gives up after its 2 s send limit); these all get in and wait.
TEST(ServerTest, ManyClientsWaitTheirTurnWhileOneIsServed) {
    RunningServer server(OptionsWith());
    auto first = std::make_unique<LoopbackClient>(server.Port());
    first->Send(Framed("pierwszy", "1"));
    ASSERT_EQ(first->ReadReply(), AckReply);

    std::vector<std::unique_ptr<LoopbackClient>> waiting;
    for (int i = 0; i < 64; ++i) {
        waiting.push_back(std::make_unique<LoopbackClient>(server.Port()));
        waiting.back()->Send(Framed("czeka", std::to_string(i)));
    }
    first.reset();
    for (auto &client : waiting) {
        EXPECT_EQ(client->ReadReply(), AckReply);
        client.reset();
    }
}

TEST(ServerTest, OnceStopsWhenTheFirstClientCloses) {
    ServerOptions options = OptionsWith();
    options.device.once = true;
    RunningServer server(std::move(options));
    LoopbackClient client(server.Port());
    client.Send(Framed("a", "b"));
    EXPECT_EQ(client.ReadReply(), AckReply);
    EXPECT_EQ(server.StoppedWithin(100ms), std::nullopt);
    client.Close();
    EXPECT_EQ(server.StoppedWithin(60s), StopReason::ClientFinished);
}

TEST(ServerTest, OnceKeepsServingAfterAScriptedDrop) {
    ServerOptions options = OptionsWith("drop");
    options.device.once = true;
    RunningServer server(std::move(options));
    {
        LoopbackClient dropped(server.Port());
        dropped.Send(Framed("a", "b"));
        EXPECT_EQ(dropped.ReadReply(), Reply::Closed());
    }
    EXPECT_EQ(server.StoppedWithin(100ms), std::nullopt);
    LoopbackClient retry(server.Port());
    retry.Send(Framed("a", "b"));
    EXPECT_EQ(retry.ReadReply(), AckReply);
    retry.Close();
    EXPECT_EQ(server.StoppedWithin(60s), StopReason::ClientFinished);
}

TEST(ServerTest, TimeLimitStopsAnIdleServer) {
    RunningServer server(OptionsWith(), 200ms);
    EXPECT_EQ(server.StoppedWithin(60s), StopReason::TimeLimit);
}

TEST(ServerTest, TimeLimitCutsOffAClientThatNeverFinishes) {
    RunningServer server(OptionsWith(), 300ms);
    LoopbackClient client(server.Port());
    client.Send("\x01never ends");
    EXPECT_EQ(server.StoppedWithin(60s), StopReason::TimeLimit);
    EXPECT_EQ(client.ReadReply(), Reply::Closed());
}

TEST(ServerTest, StopRequestEndsTheRunWithAClientConnected) {
    RunningServer server(OptionsWith());
    LoopbackClient client(server.Port());
    client.Send(Framed("a", "b"));
    ASSERT_EQ(client.ReadReply(), AckReply);
    server.RequestStop();
    EXPECT_EQ(server.StoppedWithin(60s), StopReason::StopRequested);
}

TEST(ServerTest, DropsAClientThatDoesNotReadAndServesTheNext) {
    ServerOptions options = OptionsWith();
    options.device.sendLimit = 300ms;
    RunningServer server(std::move(options));
    {
        LoopbackClient stuck = devicesimtest::ConnectNotReading(server.Port());
        EXPECT_TRUE(stuck.ClosedByDeviceWithin(60s));
    }
    LoopbackClient next(server.Port());
    next.Send(Framed("Herbata", "4"));
    EXPECT_EQ(next.ReadReply(), AckReply);
    const std::string display = server.DisplayAfterStop();
    EXPECT_NE(display.find("client 1 dropped: it does not read its answers"), std::string::npos);
    EXPECT_NE(display.find("client 2 connected"), std::string::npos);
}

// However long the send limit, a stop ends the run while an answer waits
// for a client that does not read.
TEST(ServerTest, StopRequestEndsTheRunWhileAnAnswerCannotGoOut) {
    ServerOptions options = OptionsWith();
    options.device.sendLimit = 1h;
    RunningServer server(std::move(options));
    LoopbackClient stuck = devicesimtest::ConnectNotReading(server.Port());
    ASSERT_TRUE(devicesimtest::StopsGrowing(server.GoodsPath()));
    server.RequestStop();
    EXPECT_EQ(server.StoppedWithin(60s), StopReason::StopRequested);
    EXPECT_TRUE(stuck.ClosedByDeviceWithin(60s));
    EXPECT_NE(server.DisplayAfterStop().find("client 1 cut off: the device is stopping"), std::string::npos);
}

TEST(ServerTest, AnswerWaitsForTheDeviceToStoreTheRecord) {
    ServerOptions options = OptionsWith();
    options.device.answerDelay = 300ms;
    RunningServer server(std::move(options));
    LoopbackClient client(server.Port());
    const auto sent = std::chrono::steady_clock::now();
    client.Send(Framed("a", "b"));
    EXPECT_EQ(client.ReadReply(60s), AckReply);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
    EXPECT_EQ(server.Goods(), "a\tb\n");
}

TEST(ServerTest, StopRequestEndsTheRunWhileARecordIsStored) {
    ServerOptions options = OptionsWith();
    options.device.answerDelay = 1h;
    RunningServer server(std::move(options));
    LoopbackClient client(server.Port());
    client.Send(Framed("a", "b"));
    ASSERT_TRUE(devicesimtest::StopsGrowing(server.GoodsPath()));
    server.RequestStop();
    EXPECT_EQ(server.StoppedWithin(60s), StopReason::StopRequested);
    EXPECT_EQ(client.ReadReply(), Reply::Closed());
}

TEST(ServerTest, PortInUseFailsWithTheAddressInTheMessage) {
    UniqueFd taken(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken.Get(), 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(taken.Get(), reinterpret_cast<sockaddr *>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    std::ostringstream display;
    const RunEnd end(10s);
    Journal journal(display, {}, {}, end);
    ServerOptions options;
    options.port = port;
    try {
        Server server(options, journal, end);
        FAIL() << "bound a port that is in use";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code(), std::errc::address_in_use);
        EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    }
}

}  // namespace
}  // namespace devicesim
