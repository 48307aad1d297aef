#pragma once

#include <chrono>
#include <cstdint>

namespace devicesim {

// A byte on the line: a start bit, 8 data bits, a stop bit (8N1).
inline constexpr unsigned BitsPerByte = 10;

// One direction of a serial line at a given speed: the bytes handed to it
// go one after another, each taking ten bit times. Told when each byte is
// ready to go, it says when that byte is through; the caller keeps the
// clock, so the arithmetic is exact and testable.
class LinePace {
public:
    using Clock = std::chrono::steady_clock;

    explicit LinePace(unsigned baud) : baud_(baud) {}

    // The byte follows those still on their way, or starts at `ready` when
    // the line has gone quiet.
    Clock::time_point Through(Clock::time_point ready);

private:
    Clock::time_point BusyUntil() const;

    unsigned baud_;
    // The current run of back-to-back bytes: when it began (moved on by
    // whole runs of `baud_` bytes, ten seconds each, so that the count
    // stays small) and how many bytes it holds beyond that.
    Clock::time_point from_{};
    std::uint64_t bytes_ = 0;
};

// Both directions of a line that keeps no time itself, as a pseudo-terminal:
// what the device takes in, and the answers it sends.
struct PacedLine {
    explicit PacedLine(unsigned baud) : incoming(baud), outgoing(baud) {}
    LinePace incoming;
    LinePace outgoing;
};

}  // namespace devicesim
