// A device that answers a line more than once: every byte that answers no
// line is counted and fails the transfer, those after the last answer too.
// The device here is the test's own, on loopback or on the device's end of
// a pty pair, so that each answer goes out in one write, the ACK and the
// bytes after it together: what the host finds after the ACK is already
// there, whenever it looks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "scenario_run.h"
#include "serial_line.h"

namespace simtest {
namespace {

using testing::HasSubstr;

constexpr char Ack = '\x06', Eot = '\x04';

// Answers each line as it ends (its EOT), the last one with more bytes
// after the ACK, in one write each.
class AnsweringDevice {
public:
    AnsweringDevice(int lines, std::string answer, std::string last)
        : lines_(lines), answer_(std::move(answer)), last_(std::move(last)) {}
    ~AnsweringDevice() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    AnsweringDevice(const AnsweringDevice &) = delete;
    AnsweringDevice &operator=(const AnsweringDevice &) = delete;

    // On loopback: its port, once it listens.
    int Listen() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("the test's device cannot listen");
        thread_ = std::thread([this] {
            pollfd waiting{listener_, POLLIN, 0};
            while (!stop_ && ::poll(&waiting, 1, 100) == 0) {
            }
            if (stop_) return;
            Serve(::accept(listener_, nullptr, nullptr));
        });
        return ntohs(address.sin_port);
    }

    // On the device's end of a line.
    void Open(const std::filesystem::path &end) {
        int line = ::open(end.c_str(), O_RDWR | O_NOCTTY);
        if (line < 0) throw std::runtime_error("the test's device cannot open " + end.string());
        thread_ = std::thread([this, line] { Serve(line); });
    }

private:
    void Serve(int link) {
        int answered = 0;
        for (pollfd ready{link, POLLIN, 0}; !stop_ && answered < lines_;) {
            if (::poll(&ready, 1, 100) <= 0) continue;
            char bytes[4096];
            ssize_t got = ::read(link, bytes, sizeof bytes);
            if (got <= 0) break;
            for (ssize_t i = 0; i < got; ++i) {
                if (bytes[i] != Eot) continue;
                const std::string &reply = ++answered == lines_ ? last_ : answer_;
                if (::write(link, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
            }
        }
        // The link stays until the host has closed it.
        for (pollfd ready{link, POLLIN, 0}; !stop_;)
            if (::poll(&ready, 1, 100) > 0) {
                char bytes[256];
                if (::read(link, bytes, sizeof bytes) <= 0) break;
            }
        ::close(link);
    }

    int lines_;
    std::string answer_, last_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string Records(int count) {
    std::string csv = "description,text\n";
    for (int i = 1; i <= count; ++i) csv += "Towar " + std::to_string(i) + "," + std::to_string(i) + "\n";
    return csv;
}

struct AfterCase {
    const char *name;
    bool serial;
    int records;
    std::string answer;  // of each line but the last
    std::string last;    // of the last line
    const char *dropped;  // the trace of the bytes after the last answer
    const char *result;
    const char *summary;
};

class AfterTheLastAnswer : public testing::TestWithParam<AfterCase> {};

TEST_P(AfterTheLastAnswer, AreCountedAndTheTransferFails) {
    const AfterCase &c = GetParam();
    ScenarioRun run;
    WriteFile(run.scenario / "records.csv", Records(c.records));
    AnsweringDevice device(c.records, c.answer, c.last);
    std::optional<SerialLine> line;
    std::vector<std::string> arguments{run.scenario.string()};
    if (c.serial) {
        line.emplace(run.folder.path);
        if (!line->failure.empty()) GTEST_SKIP() << line->failure;
        WriteFile(run.scenario / "settings.ini",
                  "[KVXBox]\nPytaj=1\n[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0," + line->port + ",0\n");
        arguments.push_back("--serial");
        device.Open(line->deviceEnd);
    } else {
        arguments.insert(arguments.end(), {"--port", std::to_string(device.Listen())});
    }
    Finished sim = RunProgram(TarvikSim(arguments));

    EXPECT_EQ(sim.exitCode, 1) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr(c.dropped));
    EXPECT_THAT(sim.out, HasSubstr(std::string("\nresult: ") + c.result + "\n"));
    EXPECT_THAT(sim.out, HasSubstr(c.summary));
    EXPECT_THAT(sim.out, HasSubstr("done, but a transfer did not go through\n"));
}

const std::string FourThousandAcks(4095, Ack);

INSTANTIATE_TEST_SUITE_P(
    StrayBytes, AfterTheLastAnswer,
    testing::Values(
        AfterCase{"TwoAcksForTheOnlyLine", false, 1, "", {Ack, Ack},
                  "  <- 1 stray byte after record 1 (records.csv:2), as the link closed, dropped: 06\n  link: closed\n",
                  "the record index reached the count 1: closed, passed on (1 sent, 1 with ACK, 1 stray byte dropped)",
                  "  stray bytes dropped:    1, 1 of them after the last line's answer, as the link closed (no ACK "
                  "can be told to answer its line)\n"},
        AfterCase{"AckAndNakForTheLastOfEight", false, 8, {Ack}, {Ack, '\x15'},
                  "  <- 1 stray byte after record 8 (records.csv:9), as the link closed, dropped: 15\n",
                  "the record index reached the count 8: closed, passed on (8 sent, 8 with ACK, 1 stray byte dropped)",
                  "  stray bytes dropped:    1, 1 of them after the last line's answer"},
        AfterCase{"FourThousandAcksAfterTheLastOfEight", false, 8, {Ack}, Ack + FourThousandAcks,
                  "  <- 4095 stray bytes after record 8 (records.csv:9), as the link closed, dropped: 06 06 06 06 06 "
                  "06 06 06 06 06 06 06 06 06 06 06 ...\n",
                  "the record index reached the count 8: closed, passed on (8 sent, 8 with ACK, 4095 stray bytes "
                  "dropped)",
                  "  stray bytes dropped:    4095, 4095 of them after the last line's answer, as the link closed"},
        // Every one of the 20 x 4095 counted: before each next line, and at the close.
        AfterCase{"TwentyLinesEachAnsweredWith4096Acks", false, 20, Ack + FourThousandAcks, Ack + FourThousandAcks,
                  "  <- 4095 stray bytes after record 20 (records.csv:21), as the link closed, dropped: 06 ",
                  "the record index reached the count 20: closed, passed on (20 sent, 20 with ACK, 81900 stray bytes "
                  "dropped)",
                  "  stray bytes dropped:    81900, 4095 of them after the last line's answer, as the link closed"},
        AfterCase{"TwoAcksForTheOnlyLineOnALine", true, 1, "", {Ack, Ack},
                  "  <- 1 stray byte after record 1 (records.csv:2), as the link closed, dropped: 06\n  link: closed COM",
                  "the record index reached the count 1: closed, passed on (1 sent, 1 with ACK, 1 stray byte dropped)",
                  "  stray bytes dropped:    1, 1 of them after the last line's answer, as the link closed"}),
    [](const testing::TestParamInfo<AfterCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
