#pragma once

#include <filesystem>
#include <string>

namespace devicesimtest {

// A fresh directory under the system temp dir, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &Path() const { return path_; }
    std::filesystem::path File(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole file as bytes; empty if it does not exist.
std::string ReadFile(const std::filesystem::path &path);

// Waits, a bounded while, until the file is there and has not grown for a
// few tenths of a second: the writer has stopped. False if it never does.
bool StopsGrowing(const std::filesystem::path &path);

}  // namespace devicesimtest
