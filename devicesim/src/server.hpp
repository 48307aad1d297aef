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
    // A client whose answer cannot go out for this long is not reading them
    // and is dropped.
    std::chrono::milliseconds send_limit{5'000};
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
    using Clock = std::chrono::steady_clock;

    enum class ClientEnd { Closed, Dropped, StopRequested, TimeLimit };
    // Expired: the caller's own limit passed before the run's time limit.
    enum class Wait { Ready, StopRequested, TimeLimit, Expired };

    ClientEnd serve(UniqueFd client, unsigned number);
    ClientEnd closed_by_client(FrameParser& parser, unsigned number);
    // Logs the event and says how to answer it, if at all.
    std::optional<Answer> decide(const FrameEvent& event);
    // Sends one answer byte within the send limit; nothing if it went out.
    std::optional<ClientEnd> send_answer(int client, unsigned number, FrameParser& parser, std::uint8_t byte);
    // Waits until `fd` is ready for `events` (POLLIN, POLLOUT), a stop is
    // requested, the run's time limit passes or `limit` does.
    Wait wait_for(int fd, short events, Clock::time_point limit) const;

    ServerOptions options_;
    Journal& journal_;
    UniqueFd listener_;
    UniqueFd wake_read_;
    UniqueFd wake_write_;
    std::uint16_t port_ = 0;
    Clock::time_point deadline_;
    std::size_t records_ = 0;  // well-formed records so far, across clients
};

}  // namespace devicesim
