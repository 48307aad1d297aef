/*
 * Bounds a wait by a deadline fixed at construction, the caller's own limit and a stop request.
 * RequestStop puts a byte into a pipe, whose read end WaitFor polls beside the caller's
 * descriptor. Nothing here takes that byte out again, so one request also ends later waits that
 * get as far as the poll.
 */
#include "devicesim/src/run_end.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace devicesim {

RunEnd::RunEnd(std::chrono::milliseconds timeLimit) : deadline_(Clock::now() + timeLimit) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create the stop pipe");
    wakeRead_ = UniqueFd(wake[0]);
    wakeWrite_ = UniqueFd(wake[1]);
}

void RunEnd::RequestStop() const noexcept {
    const char byte = 1;
    // The pipe only has to become readable; a full pipe already is.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_.Get(), &byte, 1);
}

RunEnd::Wait RunEnd::WaitFor(int fd, short events, Clock::time_point limit) const {
    std::array<pollfd, 2> fds{{{fd, events, 0}, {wakeRead_.Get(), POLLIN, 0}}};
    while (true) {
        const Clock::time_point now = Clock::now();
        // A limit already passed wins over a ready descriptor, and the run's limit over the
        // caller's.
        if (now >= deadline_) return Wait::TimeLimit;
        if (now >= limit) return Wait::Expired;
        // To the nanosecond: a paced line waits a byte time, about a
        // millisecond at 9600 baud, before each answer.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(std::min(deadline_, limit) - now);
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                               static_cast<long>(left.count() % 1'000'000'000)};
        const int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
        if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll failed");
        // After a timeout or a signal the clock tests above decide: they name the limit that
        // passed, or the rest is waited out.
        if (ready <= 0) continue;
        // Tested before `fd`, so that a descriptor that stays ready cannot hide a stop.
        if (fds[1].revents != 0) return Wait::StopRequested;
        if (fds[0].revents != 0) return Wait::Ready;
    }
}

}  // namespace devicesim
