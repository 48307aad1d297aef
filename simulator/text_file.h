// The scenario's text files, read line by line: any of LF, CR LF or a lone
// CR ends a line, a UTF-8 byte-order mark at the start is dropped, and a NUL
// byte is an error. Every error names the file and the line.
#pragma once
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// A scenario that cannot be run; what() names the file, and the line where
// there is one: "scenario/records.csv:4: ...".
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::filesystem::path &file, int line, const std::string &message);

// A path for a person, in UTF-8 with forward slashes.
std::string Shown(const std::filesystem::path &path);

struct TextFile {
    std::filesystem::path path;
    int line = 0;  // of the line Next gave last

    // Opens the file; a missing one, a folder or anything but a regular file
    // (a FIFO, a device) is an error.
    explicit TextFile(std::filesystem::path file);
    ~TextFile();
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    // The next line without its end; false after the last.
    bool Next(std::string &text);

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    char buffer_[65536];
    std::size_t at_ = 0, filled_ = 0;
    bool ended_ = false, lastWasCr_ = false;

    bool Fill();
};
