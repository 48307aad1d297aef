/*
 * Works out when each byte has passed over a serial line, from the start of the current run of
 * bytes and their count.
 */
#include "devicesim/src/line_pace.h"

namespace devicesim {

// At 9600 baud one byte gives 1 * 10 * 1'000'000'000 / 9600 = 1'041'666 ns.
LinePace::Clock::time_point LinePace::BusyUntil() const {
    // bytes_ < baud_, so the product stays far from overflowing.
    const std::uint64_t nanoseconds = bytes_ * BitsPerByte * 1'000'000'000ULL / baud_;
    return from_ + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

LinePace::Clock::time_point LinePace::Through(Clock::time_point ready) {
    if (ready >= BusyUntil()) {
        from_ = ready;
        bytes_ = 0;
    }
    ++bytes_;
    // baud_ bytes take exactly ten seconds, so folding them into from_ adds no rounding error.
    if (bytes_ == baud_) {
        from_ += std::chrono::seconds(BitsPerByte);
        bytes_ = 0;
    }
    return BusyUntil();
}

}  // namespace devicesim
