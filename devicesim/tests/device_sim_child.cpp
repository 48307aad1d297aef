#include "devicesim/tests/device_sim_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>

namespace devicesimtest {
namespace {

// Children started so far: each one's output files are numbered apart.
int Started = 0;

}  // namespace

using namespace std::chrono_literals;

void FillPipe(int writeEnd) {
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(writeEnd, block.data(), block.size()) > 0 || errno == EINTR) {
    }
    // A byte at a time, up to the last one it takes.
    while (::write(writeEnd, "x", 1) == 1 || errno == EINTR) {
    }
    ::fcntl(writeEnd, F_SETFL, flags);
}

DeviceSimChild::DeviceSimChild(const std::vector<std::string> &args, const TempDir &dir, Stdout outTo)
    : stdoutPath_(dir.File("stdout-" + std::to_string(++Started))),
      stderrPath_(dir.File("stderr-" + std::to_string(Started))) {
    std::vector<char *> argv{const_cast<char *>(DEVICE_SIM_PATH)};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (outTo != Stdout::File && ::pipe2(pipeEnds, O_CLOEXEC) == 0) unreadPipe_ = devicesim::UniqueFd(pipeEnds[0]);
    if (outTo == Stdout::FullPipe && pipeEnds[1] >= 0) FillPipe(pipeEnds[1]);

    pid_ = ::fork();
    if (pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out =
            outTo != Stdout::File ? pipeEnds[1] : ::open(stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // In the test's directory, so that a file written to the working
        // folder is seen there and removed with it.
        if (::chdir(dir.Path().c_str()) != 0) ::_exit(127);
        ::execv(DEVICE_SIM_PATH, argv.data());
        ::_exit(127);
    }
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
}

DeviceSimChild::~DeviceSimChild() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> DeviceSimChild::ExitCodeWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

void DeviceSimChild::Signal(int number) { ::kill(pid_, number); }

bool DeviceSimChild::CatchesWithin(int number, std::chrono::milliseconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::uint64_t bit = std::uint64_t{1} << (number - 1);
    while (true) {
        std::istringstream status(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

bool DeviceSimChild::SaysWithin(std::string_view text, std::chrono::milliseconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (Out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

}  // namespace devicesimtest
