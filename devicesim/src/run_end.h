#pragma once

#include <chrono>

#include "devicesim/src/unique_fd.h"

namespace devicesim {

// When the run ends, whatever it waits on: at its time limit, or at a stop
// request (a signal). Every wait of the device, for its link and for its own
// output, goes through here.
class RunEnd {
public:
    using Clock = std::chrono::steady_clock;
    // Expired: the caller's own limit passed before the run's time limit.
    enum class Wait { Ready, StopRequested, TimeLimit, Expired };

    // The time limit counts from here. Throws std::system_error if the stop
    // pipe cannot be made.
    explicit RunEnd(std::chrono::milliseconds timeLimit);

    // Waits until `fd` is ready for `events` (POLLIN, POLLOUT), a stop is
    // requested, the time limit passes or `limit` does. A negative `fd`
    // waits for the limits alone.
    Wait WaitFor(int fd, short events, Clock::time_point limit = Clock::time_point::max()) const;

    // Safe from another thread and from a signal handler.
    void RequestStop() const noexcept;

private:
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    Clock::time_point deadline_;
};

}  // namespace devicesim
