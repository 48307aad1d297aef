#pragma once

#include "devicesim/tests/temp_dir.h"
#include "devicesim/src/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devicesim::testing {

// The device-sim program as scripts start it: a child process working in
// the test's directory, with its stdout and stderr in files there, or its stdout a pipe
// that the test holds open and never reads. Killed if still running at the
// end.
class DeviceSimChild {
public:
    enum class Stdout { File, UnreadPipe };

    DeviceSimChild(const std::vector<std::string>& args, const TempDir& dir, Stdout out = Stdout::File);
    ~DeviceSimChild();
    DeviceSimChild(const DeviceSimChild&) = delete;
    DeviceSimChild& operator=(const DeviceSimChild&) = delete;

    // The exit code, or nothing if it is still running after `wait`.
    std::optional<int> exit_code_within(std::chrono::milliseconds wait);
    void signal(int number);

    std::string out() const { return read_file(stdout_path_); }
    // With Stdout::UnreadPipe: the bytes written to the pipe and not read.
    int unread_bytes() const;
    std::string err() const { return read_file(stderr_path_); }
    // True once stdout holds `text`; false if it does not within `wait`.
    bool says_within(std::string_view text, std::chrono::milliseconds wait) const;

private:
    static inline int started_ = 0;
    std::filesystem::path stdout_path_;
    std::filesystem::path stderr_path_;
    UniqueFd unread_pipe_;
    pid_t pid_ = -1;
};

}  // namespace devicesim::testing
