#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "devicesim/src/unique_fd.h"
#include "devicesim/tests/reply.h"

namespace devicesimtest {

// A serial line for tests: a pty pair made by socat, its ends linked as
// `device-end` and `host-end` in a directory (the same names when made
// again there). The device's end starts cooked (echo, line editing, CR to
// LF, XON/XOFF) unless asked for raw, so that a device that does not make
// its line raw shows it.
class PtyPair {
public:
    enum class DeviceMode { Cooked, Raw };
    explicit PtyPair(const std::filesystem::path &dir, DeviceMode deviceMode = DeviceMode::Cooked);
    // Ends socat: both ends' far sides are gone, their links removed.
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Why no pair could be made here, or empty if it was.
    const std::string &Failure() const { return failure_; }

    std::filesystem::path DeviceEnd() const { return dir_ / "device-end"; }
    std::filesystem::path HostEnd() const { return dir_ / "host-end"; }

private:
    std::filesystem::path dir_;
    std::string failure_;
    pid_t socat_ = -1;
};

// The host's side of the line, with every wait bounded.
class LineHost {
public:
    explicit LineHost(const std::filesystem::path &end);

    void Send(std::string_view bytes);
    Reply ReadReply(std::chrono::milliseconds wait = 60s) { return devicesimtest::ReadReply(fd_.Get(), wait); }

private:
    devicesim::UniqueFd fd_;
};

}  // namespace devicesimtest
