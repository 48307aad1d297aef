#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "devicesim/src/answer_script.h"
#include "devicesim/src/frame_parser.h"
#include "devicesim/src/journal.h"
#include "devicesim/src/line_pace.h"
#include "devicesim/src/run_end.h"

namespace devicesim {

// What the device does, whatever link carries the lines to it.
struct DeviceOptions {
    bool once = false;  // stop once the first connection is ended by the far end
    // A peer whose answer cannot go out for this long is not reading them
    // and is dropped.
    std::chrono::milliseconds sendLimit{5'000};
    // The device's own time to store a record before it answers the line.
    std::chrono::milliseconds answerDelay{0};
    AnswerScript script;
};

enum class StopReason {
    ClientFinished,  // --once: the first client closed its connection
    LineLost,        // --once: the line went away at its far end
    TimeLimit,
    StopRequested,
};

std::string_view Describe(StopReason reason);

enum class ConnectionEnd { Closed, Dropped, StopRequested, TimeLimit };

// The collective device: answers every line that comes over one connection
// at a time and records everything in the journal. It never waits on the
// far end alone: every wait also ends on a stop request or the run's time
// limit.
class Device {
public:
    using Clock = RunEnd::Clock;
    using Wait = RunEnd::Wait;

    Device(DeviceOptions options, Journal &journal, const RunEnd &end);

    Journal &RunJournal() { return journal_; }
    const RunEnd &End() const { return end_; }

    // Serves the connection on `fd` until it ends. `pace`: the line's timing
    // where the link keeps none itself; null otherwise.
    ConnectionEnd Serve(int fd, Peer peer, PacedLine *pace);

    // Whether the run stops once a connection has ended that way, and why.
    std::optional<StopReason> StopAfter(ConnectionEnd end, Peer peer) const;

private:
    ConnectionEnd ClosedByPeer(FrameParser &parser, Peer peer);
    // Logs the event and says how to answer it, if at all.
    std::optional<Answer> Decide(const FrameEvent &event);
    // Sends one answer byte at `ready`, or when the line lets it through,
    // within the send limit; nothing if it went out.
    std::optional<ConnectionEnd> SendAnswer(int fd, Peer peer, FrameParser &parser, PacedLine *pace, std::uint8_t byte,
                                            Clock::time_point ready);
    // Waits until `when`; the end of the connection if the run stops first.
    std::optional<ConnectionEnd> PauseUntil(Clock::time_point when, Peer peer);
    // The end of the connection a wait means, if it means one.
    std::optional<ConnectionEnd> StoppedBy(Wait wait, Peer peer);

    DeviceOptions options_;
    Journal &journal_;
    const RunEnd &end_;
    std::size_t records_ = 0;  // well-formed records so far, across connections
};

}  // namespace devicesim
