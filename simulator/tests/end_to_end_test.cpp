// tarvik-sim hosting the plug-in, with the link over loopback to device-sim:
// both run as processes, as a person or a script runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// The console's question and its refusal of what is no answer.
const std::string Prompt = "answer [t/tak/y/yes, n/nie/no, o/other, or a number]: ";
const std::string Refusal = "the answer is yes (t, tak, y, yes), no (n, nie, no), other (o, other), in capitals or "
                            "not, or a number from -32768 to 65535";

TEST(EndToEnd, TheExampleSendsEveryRecordAndTheDeviceReceivesThemAll) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    std::string log = device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, {0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_THAT(sim.out, HasSubstr("notice: Zainstalowano wtyczkę: Programowanie urządzenia zbiorczego"));
    EXPECT_THAT(sim.out, HasSubstr("question \"uwaga\": Czy wysłać opisy towarów do urządzenia zbiorczego?\n"
                                   "  answer: yes (0x5001)"));
    // The first line as hex and as text, and its answer.
    EXPECT_THAT(sim.out, HasSubstr("-> line 1: 01 4D 8F 4B 41 20 50 53 5A 45 4E 4E 41 20 54 59 50 20 34 35 30 20 "
                                   "31 4B 47 09 31 3B 33 2C 34 39 3B 42 04"));
    EXPECT_THAT(sim.out, HasSubstr("<- 0x06 ACK"));
    EXPECT_THAT(sim.out, HasSubstr("result: the record index reached the count 8: closed, passed on "
                                   "(8 sent, 8 with ACK)"));
    EXPECT_THAT(log, HasSubstr("#8  \"WODA ŹRÓDLANA 1 5L\"  \"8;1,89;A\"  -> ACK"));
    EXPECT_THAT(sim.out, HasSubstr("\ndone\n"
                                   "summary of command 0x3F00: 8 records to send (count 8, 8 records in the table)\n"
                                   "  went through with ACK:  8\n"
                                   "  went on after NAK:      0\n"
                                   "  stopped:                no, the record index reached the count 8\n"
                                   "  never sent:             0\n"));
    EXPECT_THAT(sim.out, Not(HasSubstr("the plug-in's count:"))) << "the plug-in tells no count of a whole transfer";
}

TEST(EndToEnd, VerboseShowsEveryHostServiceTheTransferCalls) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-v"}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    for (const char *call : {"host 52224 settings store(1, ", "\"Kasa1\" \"Param\"", "host 52355 open link(",
                             "host 52278 start record cursor(", "host 52363 record about to be sent(7)",
                             "host 52357 receive one byte(90)", "host 52356 close link()"})
        EXPECT_THAT(sim.out, HasSubstr(call));
}

// The device's answers, the person's and the table's count, and the way the
// command ends.
struct TransferCase {
    const char *name;
    const char *toml;                // the scenario.toml in place of the example's
    const char *deviceScript;
    int exitCode;                    // 0 only when every record went out with ACK
    std::vector<std::size_t> taken;  // the records on the device's goods list
    const char *trace;               // in tarvik-sim's output
    const char *result;
    const char *message = nullptr;   // the plug-in's message as the command ends; none when null
    const char *summary = nullptr;   // the summary's lines after the first, at the run's end
};

class Transfers : public testing::TestWithParam<TransferCase> {};

TEST_P(Transfers, EndAsTheDeviceAndThePersonDecideAndSucceedOnlyWhenAllWentThrough) {
    const TransferCase &c = GetParam();
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", c.toml);
    DeviceSim device(run.folder.path, c.deviceScript);
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, c.exitCode) << sim.out << sim.err;
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, c.taken));
    EXPECT_THAT(sim.out, HasSubstr(c.trace));
    EXPECT_THAT(sim.out, HasSubstr(std::string("result: ") + c.result));
    EXPECT_THAT(sim.out, HasSubstr(c.exitCode == 0 ? "\ndone\n" : "\ndone, but a transfer did not go through\n"));
    if (c.message != nullptr) {
        EXPECT_THAT(sim.out, HasSubstr(std::string("\n  message: ") + c.message +
                                       "\n  -> 0, the host's own handler's answer\n"));
    } else {
        EXPECT_EQ(sim.out.find("  message: "), std::string::npos) << sim.out;
    }
    if (c.summary != nullptr) {
        EXPECT_THAT(sim.out, HasSubstr(std::string(" records in the table)\n") + c.summary));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Link, Transfers,
    testing::Values(
        // Yes goes on with the next record: the one refused is not sent again.
        TransferCase{"NakAnsweredYes", "[questions]\nanswers = [\"yes\", \"yes\"]", "ack,nak", 1,
                     {0, 2, 3, 4, 5, 6, 7},
                     "<- 0x15 NAK for record 2 (records.csv:3)\n  question \"uwaga\": Nie otrzymano potwierdzenia ACK od urządzenia zbiorczego. "
                     "Czy mimo to kontynuować\n  answer: yes (0x5001)\n  -> line 3:",
                     "the record index reached the count 8: closed, passed on (8 sent, 7 with ACK, "
                     "1 not acknowledged)",
                     nullptr,
                     "  went through with ACK:  7\n"
                     "  went on after NAK:      1: record 2 (records.csv:3)\n"
                     "  stopped:                no, the record index reached the count 8\n"
                     "  never sent:             0\n"},
        TransferCase{"NakAnsweredNo", "[questions]\nanswers = [\"yes\", \"no\"]", "ack,nak", 1, {0},
                     "<- 0x15 NAK for record 2 (records.csv:3)",
                     "a byte other than ACK, the continue question answered no: closed (2 sent, 1 with ACK)",
                     nullptr,
                     "  went through with ACK:  1\n"
                     "  went on after NAK:      0\n"
                     "  stopped:                at record 2 (records.csv:3): its answer was not ACK, and the "
                     "continue question was answered no\n"
                     "  never sent:             6: records 3 to 8\n"},
        TransferCase{"StrayByteAnsweredOther", "[questions]\nanswers = [\"yes\", \"other\"]", "stray", 1, {},
                     "<- 0x3F '?' for record 1 (records.csv:2)",
                     "a byte other than ACK, the continue question answered neither yes nor no: closed, passed on",
                     nullptr,
                     "  went through with ACK:  0\n"
                     "  went on after NAK:      0\n"
                     "  stopped:                at record 1 (records.csv:2): its answer was not ACK, and the "
                     "continue question was answered neither yes nor no\n"
                     "  never sent:             7: records 2 to 8\n"},
        // Another byte than NAK that the person lets pass is named with it.
        TransferCase{"StrayByteAnsweredYes", "[questions]\nanswers = [\"yes\", \"yes\"]", "ack,stray", 1,
                     {0, 2, 3, 4, 5, 6, 7}, "<- 0x3F '?' for record 2 (records.csv:3)",
                     "the record index reached the count 8: closed, passed on (8 sent, 7 with ACK, "
                     "1 not acknowledged)",
                     nullptr,
                     "  went through with ACK:  7\n"
                     "  went on after NAK:      1: record 2 (records.csv:3, answered 0x3F)\n"},
        // A device that stops answering: the person is told how many records went through.
        TransferCase{"SilentDevice", "[device]\ntime_unit_ms = 10", "ack,silent", 1, {0},
                     "(time-out 90 x 10 ms) for record 2 (records.csv:3)",
                     "no byte received (time-out): closed, passed on (2 sent, 1 with ACK)",
                     "Przerwano wysyłanie opisów towarów do urządzenia zbiorczego.\n"
                     "           Urządzenie nie odpowiedziało.\n"
                     "           Wysłano opisów: 1",
                     "  went through with ACK:  1\n"
                     "  went on after NAK:      0\n"
                     "  stopped:                at record 2 (records.csv:3): no answer within the time-out\n"
                     "  never sent:             6: records 3 to 8\n"
                     "  the plug-in's count:    \"Wysłano opisów: 1\" = 1 with ACK + 0 let pass after NAK; "
                     "record 2 (records.csv:3), where it stopped, is not counted\n"},
        TransferCase{"SilentDeviceAfterANakLetPass", "[device]\ntime_unit_ms = 10", "ack,nak,ack,silent", 1,
                     {0, 2}, "answer: yes (0x5001)\n  -> line 3:",
                     "no byte received (time-out): closed, passed on (4 sent, 2 with ACK)",
                     "Przerwano wysyłanie opisów towarów do urządzenia zbiorczego.\n"
                     "           Urządzenie nie odpowiedziało.\n"
                     "           Wysłano opisów: 3",
                     "  went through with ACK:  2\n"
                     "  went on after NAK:      1: record 2 (records.csv:3)\n"
                     "  stopped:                at record 4 (records.csv:5): no answer within the time-out\n"
                     "  never sent:             4: records 5 to 8\n"
                     "  the plug-in's count:    \"Wysłano opisów: 3\" = 2 with ACK + 1 let pass after NAK; "
                     "record 4 (records.csv:5), where it stopped, is not counted\n"},
        TransferCase{"DroppedConnection", "", "ack*3,drop", 1, {0, 1, 2},
                     "<- the device closed the connection, awaiting the answer to record 4 (records.csv:5)",
                     "no byte received (the connection was lost): closed, passed on (4 sent, 3 with ACK)",
                     "Przerwano wysyłanie opisów towarów do urządzenia zbiorczego.\n"
                     "           Urządzenie nie odpowiedziało.\n"
                     "           Wysłano opisów: 3",
                     "  went through with ACK:  3\n"
                     "  went on after NAK:      0\n"
                     "  stopped:                at record 4 (records.csv:5): the connection was lost awaiting its "
                     "answer\n"
                     "  never sent:             4: records 5 to 8\n"
                     "  the plug-in's count:    \"Wysłano opisów: 3\" = 3 with ACK + 0 let pass after NAK; "
                     "record 4 (records.csv:5), where it stopped, is not counted\n"},
        // Declining sends nothing, and nothing is half done.
        TransferCase{"SendQuestionAnsweredNo", "[questions]\nanswers = [\"no\"]", "", 0, {}, "answer: no (0x5002)",
                     "the send question answered no: nothing sent", nullptr,
                     "  went through with ACK:  0\n"
                     "  went on after NAK:      0\n"
                     "  stopped:                before record 1: the send question was answered no\n"
                     "  never sent:             8: records 1 to 8\n"},
        TransferCase{"SendQuestionAnsweredOther", "[questions]\nanswers = [\"other\"]", "", 0, {},
                     "answer: other (0x5006)", "the send question answered neither yes nor no: passed on, nothing sent"},
        // The count in the table's state bounds the transfer; the table's end ends it sooner.
        TransferCase{"CountBelowTheRecords", "[host]\ncount = 3", "", 0, {0, 1, 2}, "(context 1, count 3, 8 records)",
                     "the record index reached the count 3: closed, passed on (3 sent, 3 with ACK)", nullptr,
                     "  went through with ACK:  3\n"
                     "  went on after NAK:      0\n"
                     "  stopped:                no, the record index reached the count 3\n"
                     "  never sent:             0\n"},
        TransferCase{"CountAboveTheRecords", "[host]\ncount = 20", "", 0, {0, 1, 2, 3, 4, 5, 6, 7}, "-> line 8:",
                     "no further record after 8 of the count 20: closed, passed on (8 sent, 8 with ACK)", nullptr,
                     "  went through with ACK:  8\n"
                     "  went on after NAK:      0\n"
                     "  stopped:                no, the table ended after record 8 (the count is 20)\n"
                     "  never sent:             0\n"},
        TransferCase{"OtherCommandThenTransfer", "[host]\ncommands = [0x100, 0x3F00]", "", 0,
                     {0, 1, 2, 3, 4, 5, 6, 7},
                     // The summary tells of each command, in order.
                     "\nsummary of command 0x100: passed on to the host's handler, no transfer\n"
                     "summary of command 0x3F00: 8 records to send",
                     "a command other than 0x3F00: passed on to the host's handler\ncommand 0x3F00", nullptr,
                     "  went through with ACK:  8\n"}),
    [](const testing::TestParamInfo<TransferCase> &info) { return std::string(info.param.name); });

TEST(EndToEnd, ALateAnswerIsTakenAndSilenceWaitsOutTheTimeOut) {
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", LateToml);
    DeviceSim device(run.folder.path, LateScript, {}, 9600, LateAnswerMs);
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    ExpectTheWaitLastedItsTimeOut(sim.exitCode, sim.out);
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, {0}));
}

TEST(EndToEnd, ALongTableShowsProgressAndArrivesWhole) {
    ScenarioRun run;
    std::vector<Goods> goods;
    std::string csv = "description,text\n";
    for (int i = 1; i <= 400; ++i) {
        goods.push_back({"Towar nr." + std::to_string(i) + " żółty", std::to_string(i)});
        csv += goods.back().description + "," + goods.back().text + "\n";
    }
    WriteFile(run.scenario / "records.csv", csv);
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_EQ(ReadFile(device.goods), GoodsList(goods, AllOf(goods)));
    EXPECT_THAT(sim.out, HasSubstr("  sent 40 of 400 records\n"));
    EXPECT_THAT(sim.out, HasSubstr("  sent 400 of 400 records\n"));
    EXPECT_EQ(sim.out.find("-> line"), std::string::npos) << "lines of a long table are shown only with -v";
}

// Up to 50 records every line is shown; beyond, progress at each tenth.
struct ShownCase {
    const char *name;
    int records;
    bool eachLine;
};

class LinesShown : public testing::TestWithParam<ShownCase> {};

TEST_P(LinesShown, EachUpToFiftyRecordsProgressBeyond) {
    const ShownCase &c = GetParam();
    ScenarioRun run;
    std::string csv = "description,text\n";
    for (int i = 1; i <= c.records; ++i) csv += "Towar " + std::to_string(i) + "," + std::to_string(i) + "\n";
    WriteFile(run.scenario / "records.csv", csv);
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    const std::string last = std::to_string(c.records);
    if (c.eachLine) {
        EXPECT_THAT(sim.out, HasSubstr("  -> line " + last + ": "));
        EXPECT_EQ(sim.out.find("  sent "), std::string::npos) << sim.out;
    } else {
        EXPECT_THAT(sim.out, HasSubstr("  sent " + last + " of " + last + " records\n"));
        EXPECT_EQ(sim.out.find("-> line"), std::string::npos) << sim.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Trace, LinesShown,
                         testing::Values(ShownCase{"Fifty", 50, true}, ShownCase{"FiftyOne", 51, false}),
                         [](const testing::TestParamInfo<ShownCase> &info) { return std::string(info.param.name); });

// A table that ends short of the records the run began with, with no fault
// seen on the link: not a transfer that went through. The table shrinks
// while the person is asked whether to send.
TEST(EndToEnd, ATransferThatEndsShortOfTheRecordsDidNotGoThrough) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    Console console(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-i"}));
    ASSERT_TRUE(console.WaitFor(Prompt)) << console.seen;
    std::vector<Goods> three(ExampleGoods.begin(), ExampleGoods.begin() + 3);
    std::string csv = "description,text\n";
    for (const Goods &g : three) csv += g.description + ",\"" + g.text + "\"\n";
    WriteFile(run.scenario / "records.csv", csv);
    console.Type("y\r");
    int code = console.Wait();
    device.Stop();

    EXPECT_EQ(code, 1) << console.seen;
    EXPECT_THAT(console.seen, HasSubstr("result: no further record after 3 of the count 8: closed, passed on "
                                        "(3 sent, 3 with ACK)"));
    EXPECT_THAT(console.seen, HasSubstr("done, but a transfer did not go through"));
    EXPECT_EQ(ReadFile(device.goods), GoodsList(three, AllOf(three)));
}

// A device on loopback that keeps to no protocol: once connected it sends
// ACK without a pause, in blocks of 4096 bytes, and reads nothing.
struct FloodingDevice {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread flood;

    FloodingDevice() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
            throw std::runtime_error("the flooding device cannot listen");
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        flood = std::thread([this] {
            pollfd waiting{listener, POLLIN, 0};
            while (!stop && ::poll(&waiting, 1, 50) == 0) {
            }
            if (stop) return;
            int connection = ::accept(listener, nullptr, nullptr);
            const std::string acks(4096, '\x06');
            for (pollfd ready{connection, POLLOUT, 0}; !stop;)
                if (::poll(&ready, 1, 50) > 0 &&
                    ::send(connection, acks.data(), acks.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
                    break;
            ::close(connection);
        });
    }
    ~FloodingDevice() {
        stop = true;
        flood.join();
        ::close(listener);
    }
};

TEST(EndToEnd, ADeviceThatFloodsAckFailsAndTheTraceNamesTheStrayBytes) {
    ScenarioRun run;
    FloodingDevice device;
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));

    // Each answer is an ACK, yet none can be told from the flood.
    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    // What came before a line went out was dropped: the first answer took one
    // byte of a block, the rest of it was there before line 2.
    EXPECT_THAT(sim.out, ContainsRegex("\n  -> line 2: [^\n]*\n[^\n]*\n  <- [0-9]+ stray bytes before record 2 "
                                       "\\(records.csv:3\\) went out, dropped: (06 ){16}\\.\\.\\.\n"));
    EXPECT_THAT(sim.out, ContainsRegex("result: the record index reached the count 8: closed, passed on \\(8 sent, "
                                       "8 with ACK, [0-9]+ stray bytes dropped\\)\n"));
    EXPECT_THAT(sim.out, HasSubstr("\ndone, but a transfer did not go through\n"));
}

// A device on loopback that takes the first line whole and then, instead of
// answering, resets the connection (RST, not an orderly close).
struct ResettingDevice {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    std::thread serve;

    explicit ResettingDevice(std::chrono::seconds after) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
            throw std::runtime_error("the resetting device cannot listen");
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        serve = std::thread([this, after] {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 60000) <= 0) return;
            int connection = ::accept(listener, nullptr, nullptr);
            char byte = 0;
            for (pollfd ready{connection, POLLIN, 0}; byte != '\x04' && ::poll(&ready, 1, 60000) > 0;)
                if (::recv(connection, &byte, 1, 0) <= 0) break;
            // After the host began to wait: Wine tells a reset that came
            // before its recv as an orderly close.
            std::this_thread::sleep_for(after);
            linger reset{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(connection);
        });
    }
    ~ResettingDevice() {
        ::shutdown(listener, SHUT_RDWR);
        serve.join();
        ::close(listener);
    }
};

// The receive's own error, not a time-out nor a stop: told at once, with
// what the system said, as a lost connection.
TEST(EndToEnd, AConnectionResetWhileAwaitingTheAnswerIsToldAtOnce) {
    ScenarioRun run;
    // A time-out of 90 s: the run ends long before it unless the error ends the wait.
    WriteFile(run.scenario / "scenario.toml", "[device]\ntime_unit_ms = 1000\n");
    // Should the reset come before the host's recv (a loaded machine), the
    // run is tried again with the device waiting twice as long.
    Finished sim{};
    std::chrono::steady_clock::time_point started;
    for (std::chrono::seconds after(2);; after *= 2) {
        ResettingDevice device(after);
        started = std::chrono::steady_clock::now();
        sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
        if (sim.out.find("<- the device closed the connection, awaiting the answer to record 1") == std::string::npos ||
            after >= std::chrono::seconds(16))
            break;
    }

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(45)) << "the wait ran to its time-out";
    EXPECT_THAT(sim.out, HasSubstr("  <- nothing: connection reset by the device, awaiting the answer to record 1 "
                                   "(records.csv:2)\n"));
    EXPECT_THAT(sim.out, HasSubstr("result: no byte received (the connection was lost): closed, passed on "
                                   "(1 sent, 0 with ACK)"));
}

TEST(EndToEnd, APortNobodyListensOnIsNamedAndNothingIsSent) {
    // A port that was free a moment ago: bound, then let go.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    std::string port = std::to_string(ntohs(address.sin_port));

    ScenarioRun run;
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", port}));

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("link: cannot connect to 127.0.0.1:" + port + ": connection refused"));
    EXPECT_THAT(sim.out, HasSubstr("result: the link did not open: nothing sent"));
    EXPECT_EQ(sim.out.find("-> line"), std::string::npos);
}

struct RefusalCase {
    const char *name;
    const char *host;  // [host] lines
    std::vector<const char *> messages;
};

class RefusedAttach : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedAttach, ShowsThePluginsMessagesAndSendsNothing) {
    const RefusalCase &c = GetParam();
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml", std::string("[host]\n") + c.host + "\n");
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    std::string log = device.Stop();

    EXPECT_EQ(sim.exitCode, 3) << sim.out << sim.err;
    std::size_t at = 0;
    for (const char *message : c.messages) {
        at = sim.out.find(message, at);
        EXPECT_NE(at, std::string::npos) << message << " (in this order) in\n" << sim.out;
    }
    EXPECT_THAT(sim.out, HasSubstr("result: attach refused"));
    EXPECT_EQ(sim.out.find("command 0x3F00"), std::string::npos);
    EXPECT_EQ(log.find("connected"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Host, RefusedAttach,
    testing::Values(
        RefusalCase{"NoCapability", "capabilities = 2", {"message: Wtyczka wymaga nowszego programu!"}},
        RefusalCase{"OldBuildDate", "build_date = \"Nov 21 2006\"", {"message: Wtyczka wymaga nowszego programu!"}},
        RefusalCase{"OtherTableVersion", "table_version = 621",
                    {"message box \"STOP!\": Wersje tabeli \\x02tabkasa_wys\\x01 w programie i we wtyczce\n",
                     "nie pasują do siebie (WT:622, HX:621)!",
                     "Wtyczka \\x02Programowanie urządzenia zbiorczego\\x01\n",
                     "NIE zostanie załadowana!",
                     "message: Program wymaga nowszej wtyczki!"}}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST(EndToEnd, AnInteractiveRunAsksThePersonOnTheConsoleInPolish) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "ack,nak,nak");
    Console console(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-i"}));

    ASSERT_TRUE(console.WaitFor("Czy wysłać opisy towarów do urządzenia zbiorczego?")) << console.seen;
    ASSERT_TRUE(console.WaitFor(Prompt)) << console.seen;
    console.Type("Tak\r");
    std::size_t first = console.seen.size();
    ASSERT_TRUE(console.WaitFor("Czy mimo to kontynuować", first)) << console.seen;
    ASSERT_TRUE(console.WaitFor(Prompt, first)) << console.seen;
    console.Type("maybe\r");  // not an answer: asked again, saying which answers are
    std::size_t again = console.seen.size();
    ASSERT_TRUE(console.WaitFor("not an answer: \"maybe\"; " + Refusal, again)) << console.seen;
    ASSERT_TRUE(console.WaitFor(Prompt, again)) << console.seen;
    console.Type("t\r");
    std::size_t second = console.seen.size();
    ASSERT_TRUE(console.WaitFor("Czy mimo to kontynuować", second)) << console.seen;
    ASSERT_TRUE(console.WaitFor(Prompt, second)) << console.seen;
    console.Type("NIE\r");
    int code = console.Wait();
    device.Stop();

    EXPECT_EQ(code, 1) << console.seen;
    EXPECT_THAT(console.seen, HasSubstr("answer: no (0x5002)"));
    EXPECT_THAT(console.seen, HasSubstr("the continue question answered no: closed (3 sent, 1 with ACK)"));
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, {0}));
}

TEST(EndToEnd, AnswersThroughAPipeAreShownAndTheEndOfTheInputAnswersNo) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    // One line that is no answer, then the pipe ends, as a script's might.
    std::vector<std::string> argv = TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-i"});
    argv.insert(argv.begin(), {"/bin/sh", "-c", "printf 'maybe\\n' | \"$0\" \"$@\""});
    Finished sim = RunProgram(argv);
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr(Prompt + "maybe\n"
                                   "  not an answer: \"maybe\"; " + Refusal + "\n"
                                   "  " + Prompt + "(end of input: no)\n"
                                   "  answer: no (0x5002)\n"));
    EXPECT_THAT(sim.out, HasSubstr("result: the send question answered no: nothing sent"));
    EXPECT_EQ(ReadFile(device.goods), "");
}

// Each word for yes, in either case, lets a NAK pass; "Nie" stops. A quiet
// run still asks the person, and shows what the person is asked about.
TEST(EndToEnd, EveryWordForYesAndNoAnswersAndAQuietRunStillAsks) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "ack,nak*6");
    std::vector<std::string> argv =
        TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-i", "-q"});
    argv.insert(argv.begin(), {"/bin/sh", "-c", "printf 'TAK\\nt\\nY\\nyes\\ntak\\nNie\\n' | \"$0\" \"$@\""});
    Finished sim = RunProgram(argv);
    device.Stop();

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    std::size_t at = 0;
    for (const char *typed : {"TAK", "t", "Y", "yes", "tak"}) {
        at = sim.out.find(Prompt + typed + "\n  answer: yes (0x5001)\n", at);
        EXPECT_NE(at, std::string::npos) << typed << " (in this order) in\n" << sim.out;
    }
    EXPECT_THAT(sim.out, HasSubstr(Prompt + "Nie\n  answer: no (0x5002)\n"));
    EXPECT_THAT(sim.out, HasSubstr("question \"uwaga\": Nie otrzymano potwierdzenia ACK"));
    EXPECT_THAT(sim.out, HasSubstr("<- 0x15 NAK for record 6 (records.csv:7)"));
    EXPECT_THAT(sim.out, Not(HasSubstr("-> line"))) << "a quiet run shows no line sent";
    EXPECT_THAT(sim.out, HasSubstr("  went through with ACK:  1\n"
                                   "  went on after NAK:      4: record 2 (records.csv:3), record 3 (records.csv:4), "
                                   "record 4 (records.csv:5), record 5 (records.csv:6)\n"
                                   "  stopped:                at record 6 (records.csv:7): its answer was not ACK, "
                                   "and the continue question was answered no\n"
                                   "  never sent:             2: records 7 to 8\n"));
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, {0}));
}

// The visible windows of that title.
std::vector<std::string> WindowsTitled(const std::string &title) {
    Finished found = RunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                                std::chrono::seconds(20));
    std::vector<std::string> windows;
    for (std::size_t at = 0, end; (end = found.out.find('\n', at)) != std::string::npos; at = end + 1)
        windows.push_back(found.out.substr(at, end - at));
    return windows;
}

// The window that has the display's keyboard focus.
std::string FocusedWindow() {
    Finished focused = RunProgram({"/usr/bin/xdotool", "getwindowfocus"}, std::chrono::seconds(20));
    return focused.out.substr(0, focused.out.find('\n'));
}

// Presses a key in the window of that title once it shows and is ready, on
// a loaded machine too; answers what it saw when the window did not go, or
// nothing once it went. With no window manager Wine gives a box the
// display's focus itself as the box takes the system's, and only then does
// the box take a key. Should the focus not come (the display ignores a
// request whose time it finds stale), the box is clicked in its margin
// (below the caption, which Wine draws itself here, left of the icon), as a
// person would, which activates it; the focus given by the display alone
// would not: Wine leaves that to a window manager. The key is typed as
// on the keyboard (XTEST), to the focused window alone: one sent to the
// window (XSendEvent) leaves Wine's keyboard out of step, and the next box
// may take it too. Again only when the window still has the focus seconds
// later, never to a later window of the same title. It waits for the
// window for as long as the program that shows it runs (a loaded machine
// may take minutes to start a prefix's Wine); a window that never takes
// the focus (seen on a loaded machine, clicks and all) is given up after a
// minute, and the caller tries again on a display of its own.
std::string PressInWindow(const std::string &title, const char *key, const Background &program) {
    using std::chrono::steady_clock;
    constexpr auto Poll = std::chrono::milliseconds(50);
    constexpr auto Again = std::chrono::seconds(5);
    constexpr auto GivenUp = std::chrono::seconds(60);
    std::string window;
    while (window.empty()) {
        std::vector<std::string> windows = WindowsTitled(title);
        if (!windows.empty()) window = windows.front();
        else if (program.Ended()) return "the program ended, and no window \"" + title + "\" showed";
        else std::this_thread::sleep_for(Poll);
    }
    auto clicked = steady_clock::now();
    const auto deadline = clicked + GivenUp;
    std::optional<steady_clock::time_point> pressed;
    int presses = 0;
    std::string focus;
    for (bool ended = false; !ended && steady_clock::now() < deadline;) {
        // Read before the windows: a program that ends as its window goes
        // has taken the key.
        ended = program.Ended();
        std::vector<std::string> windows = WindowsTitled(title);
        if (std::find(windows.begin(), windows.end(), window) == windows.end()) return "";
        if (ended) break;
        focus = FocusedWindow();
        auto now = steady_clock::now();
        if (focus != window && now - clicked >= Again) {
            RunProgram({"/usr/bin/xdotool", "mousemove", "--window", window, "10", "40", "click", "1"},
                       std::chrono::seconds(20));
            clicked = now;
        } else if (focus == window && (!pressed || now - *pressed >= Again)) {
            RunProgram({"/usr/bin/xdotool", "key", key}, std::chrono::seconds(20));
            pressed = now;
            ++presses;
        }
        std::this_thread::sleep_for(Poll);
    }
    return "the window \"" + title + "\" (" + window + ") stayed, pressed " + std::to_string(presses) +
           " times, the focus on " + focus;
}

// Whether the program's output comes to hold the text before it ends.
bool OutputWhileRunning(const Background &program, const std::string &text) {
    while (ReadFile(program.out).find(text) == std::string::npos) {
        if (program.Ended()) return ReadFile(program.out).find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(EndToEnd, WithWindowsThePersonAnswersInRealMessageBoxes) {
    for (const char *tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";
    // Wine gives up on its desktop, and then answers the boxes itself, when
    // it does not start within its own time, and a loaded machine may keep a
    // box from the focus: such a run is tried again, on a display and in a
    // prefix of its own, twice at most.
    std::string missed;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ScenarioRun run;
        OwnDisplay display;
        DeviceSim device(run.folder.path, "ack,nak");
        // A prefix of its own: Wine's desktop belongs to the prefix's server and
        // takes the display of the first program that needs one, which in a
        // shared prefix may be another test's, with no display at all.
        OwnPrefix prefix;
        Background sim(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "-w"}, prefix.path),
                       run.folder.path, "tarvik-sim");
        // The installation notice is a window too; it waits for the prefix's new
        // server to start Wine's services. Enter takes the default (OK, Yes), n the No.
        std::string failed = PressInWindow("TARVIK", "Return", sim);
        if (failed.empty()) failed = PressInWindow("uwaga", "Return", sim);
        if (failed.empty()) {
            ASSERT_TRUE(OutputWhileRunning(sim, "answer: yes (0x5001)")) << ReadFile(sim.out);
            ASSERT_TRUE(OutputWhileRunning(sim, "Czy mimo to kontynuować")) << ReadFile(sim.out);
            failed = PressInWindow("uwaga", "n", sim);
        }
        if (!failed.empty()) {
            missed += "attempt " + std::to_string(attempt) + ": " + failed + "\n" + ReadFile(sim.out) + "\n";
            continue;
        }
        int code = sim.Wait();
        device.Stop();

        std::string out = ReadFile(sim.out);
        EXPECT_EQ(code, 1) << out << ReadFile(sim.err);
        EXPECT_THAT(out, HasSubstr("notice: Zainstalowano wtyczkę: Programowanie urządzenia zbiorczego"));
        EXPECT_THAT(out, HasSubstr("answer: no (0x5002)"));
        EXPECT_THAT(out, HasSubstr("the continue question answered no: closed (2 sent, 1 with ACK)"));
        EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, {0}));
        return;
    }
    FAIL() << missed;
}

}  // namespace
}  // namespace simtest
