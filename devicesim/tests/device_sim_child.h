#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicesim/src/unique_fd.h"
#include "devicesim/tests/temp_dir.h"

namespace devicesimtest {

// The device-sim program as scripts start it: a child process in the test's
// directory, its stdout and stderr in files there (or stdout a pipe the test
// never reads, already full when it starts). Killed if still running at the
// end.
class DeviceSimChild {
public:
    enum class Stdout { File, FullPipe };

    DeviceSimChild(const std::vector<std::string> &args, const TempDir &dir, Stdout out = Stdout::File);
    ~DeviceSimChild();
    DeviceSimChild(const DeviceSimChild &) = delete;
    DeviceSimChild &operator=(const DeviceSimChild &) = delete;

    // The exit code, or nothing if it is still running after `wait`.
    std::optional<int> ExitCodeWithin(std::chrono::milliseconds wait);
    void Signal(int number);
    // True once it takes the signal (its handler is in place); false if it
    // does not within `wait`.
    bool CatchesWithin(int number, std::chrono::milliseconds wait) const;

    std::string Out() const { return ReadFile(stdoutPath_); }
    std::string Err() const { return ReadFile(stderrPath_); }
    // True once stdout holds `text`; false if it does not within `wait`.
    bool SaysWithin(std::string_view text, std::chrono::milliseconds wait) const;

private:
    std::filesystem::path stdoutPath_;
    std::filesystem::path stderrPath_;
    devicesim::UniqueFd unreadPipe_;
    pid_t pid_ = -1;
};

// Writes into a pipe (or a FIFO) until it takes no more: its reader, who
// reads nothing, leaves the next writer waiting.
void FillPipe(int writeEnd);

}  // namespace devicesimtest
