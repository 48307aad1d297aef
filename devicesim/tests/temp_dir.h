#pragma once

#include <filesystem>
#include <string>

namespace devicesim::testing {

// A fresh directory under the system temp dir, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole file as bytes; empty if it does not exist.
std::string read_file(const std::filesystem::path& path);

// Waits, a bounded while, until the file is there and has not grown for a
// few tenths of a second: the writer has stopped. False if it never does.
bool stops_growing(const std::filesystem::path& path);

}  // namespace devicesim::testing
