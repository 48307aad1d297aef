#include "devicesim/tests/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "devicesim/tests/temp_dir.h"

namespace devicesimtest {

PtyPair::PtyPair(const std::filesystem::path &dir, DeviceMode deviceMode) : dir_(dir) {
    const std::string device =
        (deviceMode == DeviceMode::Raw ? "pty,raw,echo=0,link=" : "pty,link=") + DeviceEnd().string();
    const std::string host = "pty,raw,echo=0,link=" + HostEnd().string();
    const std::filesystem::path log = dir_ / "socat.log";
    std::vector<char *> argv{const_cast<char *>("socat"), const_cast<char *>(device.c_str()),
                             const_cast<char *>(host.c_str()), nullptr};
    socat_ = ::fork();
    if (socat_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(err, 1);
        ::dup2(err, 2);
        ::execvp("socat", argv.data());
        ::_exit(127);
    }

    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(DeviceEnd()) || !std::filesystem::exists(HostEnd())) {
        int status = 0;
        if (::waitpid(socat_, &status, WNOHANG) == socat_) {
            socat_ = -1;
            failure_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                           ? "socat is not installed (scripts/setup.sh installs it)"
                           : "socat could not make a pty pair: " + ReadFile(log);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            failure_ = "socat made no pty pair within 10 s: " + ReadFile(log);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// socat's handler only marks a TERM, and its main loop ends on the mark as
// it wakes; a TERM that comes just before the loop goes to sleep is seen
// only when something wakes it. So the TERM goes again, each second, until
// socat has ended.
PtyPair::~PtyPair() {
    if (socat_ <= 0) return;
    for (int waited = 0;; ++waited) {
        if (waited % 100 == 0) ::kill(socat_, SIGTERM);
        const pid_t ended = ::waitpid(socat_, nullptr, WNOHANG);
        if (ended == socat_ || (ended < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LineHost::LineHost(const std::filesystem::path &end)
    : fd_(::open(end.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!fd_) throw std::runtime_error("cannot open " + end.string() + ": " + std::strerror(errno));
}

void LineHost::Send(std::string_view bytes) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!bytes.empty()) {
        const ssize_t sent = ::write(fd_.Get(), bytes.data(), bytes.size());
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error(std::string("write to the line: ") + std::strerror(errno));
        pollfd room{fd_.Get(), POLLOUT, 0};
        if (std::chrono::steady_clock::now() >= deadline || ::poll(&room, 1, 1000) < 0)
            throw std::runtime_error("the line takes no more bytes");
    }
}

}  // namespace devicesimtest
