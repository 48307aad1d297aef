#include "devicesim/tests/device_sim_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace devicesim::testing {

using namespace std::chrono_literals;

DeviceSimChild::DeviceSimChild(const std::vector<std::string>& args, const TempDir& dir, Stdout out_to)
    : stdout_path_(dir.file("stdout-" + std::to_string(++started_))),
      stderr_path_(dir.file("stderr-" + std::to_string(started_)))
{
    std::vector<char*> argv{const_cast<char*>(DEVICE_SIM_PATH)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int pipe_ends[2] = {-1, -1};
    if (out_to == Stdout::UnreadPipe && ::pipe2(pipe_ends, O_CLOEXEC) == 0) {
        unread_pipe_ = UniqueFd(pipe_ends[0]);
    }

    pid_ = ::fork();
    if (pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = out_to == Stdout::UnreadPipe
                            ? pipe_ends[1]
                            : ::open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // In the test's directory, so that a file written to the working
        // folder is seen there and removed with it.
        if (::chdir(dir.path().c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(DEVICE_SIM_PATH, argv.data());
        ::_exit(127);
    }
    if (pipe_ends[1] >= 0) {
        ::close(pipe_ends[1]);
    }
}

DeviceSimChild::~DeviceSimChild()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> DeviceSimChild::exit_code_within(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

int DeviceSimChild::unread_bytes() const
{
    int bytes = 0;
    ::ioctl(unread_pipe_.get(), FIONREAD, &bytes);
    return bytes;
}

void DeviceSimChild::signal(int number)
{
    ::kill(pid_, number);
}

bool DeviceSimChild::says_within(std::string_view text, std::chrono::milliseconds wait) const
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace devicesim::testing
