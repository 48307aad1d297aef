#pragma once

#include "answer_script.hpp"
#include "frame_parser.hpp"
#include "journal.hpp"
#include "line_pace.hpp"
#include "unique_fd.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace devicesim {

// What the device does, whatever link carries the lines to it.
struct DeviceOptions {
    bool once = false;  // stop once the first connection is ended by the far end
    std::chrono::milliseconds time_limit{60'000};
    // A peer whose answer cannot go out for this long is not reading them
    // and is dropped.
    std::chrono::milliseconds send_limit{5'000};
    // The device's own time to store a record before it answers the line.
    std::chrono::milliseconds answer_delay{0};
    AnswerScript script;
};

enum class StopReason {
    ClientFinished,  // --once: the first client closed its connection
    LineLost,        // --once: the line went away at its far end
    TimeLimit,
    StopRequested,
};

std::string_view describe(StopReason reason);

enum class ConnectionEnd { Closed, Dropped, StopRequested, TimeLimit };

// The collective device: answers every line that comes over one connection
// at a time and records everything in the journal. It never waits on the
// far end alone: every wait also ends on a stop request or the run's time
// limit.
class Device {
public:
    using Clock = std::chrono::steady_clock;
    // Expired: the caller's own limit passed before the run's time limit.
    enum class Wait { Ready, StopRequested, TimeLimit, Expired };

    // Throws std::system_error if the stop pipe cannot be made.
    Device(DeviceOptions options, Journal& journal);

    Journal& journal() { return journal_; }

    // The run's time limit counts from here.
    void start() { deadline_ = Clock::now() + options_.time_limit; }

    // Serves the connection on `fd` until it ends. `pace`: the line's timing
    // where the link keeps none itself; null otherwise.
    ConnectionEnd serve(int fd, Peer peer, PacedLine* pace);

    // Whether the run stops once a connection has ended that way, and why.
    std::optional<StopReason> stop_after(ConnectionEnd end, Peer peer) const;

    // Waits until `fd` is ready for `events` (POLLIN, POLLOUT), a stop is
    // requested, the run's time limit passes or `limit` does. A negative
    // `fd` waits for the limit alone.
    Wait wait_for(int fd, short events, Clock::time_point limit = Clock::time_point::max()) const;

    // Safe from another thread and from a signal handler.
    void request_stop() const noexcept;

private:
    ConnectionEnd closed_by_peer(FrameParser& parser, Peer peer);
    // Logs the event and says how to answer it, if at all.
    std::optional<Answer> decide(const FrameEvent& event);
    // Sends one answer byte at `ready`, or when the line lets it through,
    // within the send limit; nothing if it went out.
    std::optional<ConnectionEnd> send_answer(int fd, Peer peer, FrameParser& parser, PacedLine* pace,
                                             std::uint8_t byte, Clock::time_point ready);
    // Waits until `when`; the end of the connection if the run stops first.
    std::optional<ConnectionEnd> pause_until(Clock::time_point when, Peer peer);
    // The end of the connection a wait means, if it means one.
    std::optional<ConnectionEnd> stopped_by(Wait wait, Peer peer);

    DeviceOptions options_;
    Journal& journal_;
    UniqueFd wake_read_;
    UniqueFd wake_write_;
    Clock::time_point deadline_;
    std::size_t records_ = 0;  // well-formed records so far, across connections
};

}  // namespace devicesim
