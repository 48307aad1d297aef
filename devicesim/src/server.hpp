#pragma once

#include "answer_script.hpp"
#include "frame_parser.hpp"
#include "journal.hpp"
#include "unique_fd.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace devicesim {

struct ServerOptions {
    std::uint16_t port = 0;  // 0: the system picks a free one
    bool once = false;       // stop after the first client closes its connection
    std::chrono::milliseconds time_limit{60'000};
    AnswerScript script;
};

enum class StopReason {
    ClientFinished,  // --once: the first client closed its connection
    TimeLimit,
    StopRequested,
};

std::string_view describe(StopReason reason);

// The collective device on 127.0.0.1: serves one client at a time, answers
// every line, and records everything in the journal.
class Server {
public:
    // Binds and listens at once, so the port is known before run().
    // Throws std::system_error if the port cannot be had.
    Server(ServerOptions options, Journal& journal);

    std::uint16_t port() const { return port_; }

    StopReason run();

    // Safe from another thread and from a signal handler.
    void request_stop() const noexcept;

private:
    enum class ClientEnd { Closed, Dropped, StopRequested, TimeLimit };
    enum class Wait { Readable, StopRequested, TimeLimit };

    ClientEnd serve(UniqueFd client, unsigned number);
    ClientEnd closed_by_client(FrameParser& parser, unsigned number);
    // Logs the event and says how to answer it, if at all.
    std::optional<Answer> decide(const FrameEvent& event);
    Wait wait_readable(int fd) const;

    ServerOptions options_;
    Journal& journal_;
    UniqueFd listener_;
    UniqueFd wake_read_;
    UniqueFd wake_write_;
    std::uint16_t port_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::size_t records_ = 0;  // well-formed records so far, across clients
};

}  // namespace devicesim
