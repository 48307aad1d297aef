// The scenario's text files, read line by line: any of LF, CR LF or a lone
// CR ends a line, a UTF-8 byte-order mark at the start is dropped, and a NUL
// byte is an error. Every error names the file and the line. A line longer
// than LongestLine is refused as it is read, before it is held whole, and a
// file that its reader holds whole may be refused past a size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// The longest line of a scenario file, in bytes without its end: far more
// than any record, setting or TOML line needs; an answer line typed or
// piped in (-i) is held to it too.
inline constexpr std::size_t LongestLine = 65536;
// The largest file that its reader holds whole (scenario.toml, settings.ini).
inline constexpr std::uint64_t LargestHeldFile = 1 << 20;

// A file's bytes, read from its start: the disk's in tarvik-sim
// (windows_file.cpp), bytes held in memory where the readers are fuzzed.
struct FileBytes {
    virtual ~FileBytes() = default;
    // Up to size bytes into buffer, got 0 at the end; false with why in
    // error when the file cannot be read.
    virtual bool Read(char *buffer, std::size_t size, std::size_t &got, std::string &error) = 0;
    // The file's size in bytes as it was opened.
    virtual std::uint64_t Size() const = 0;
};

// Opens a file for reading; a missing one, a folder or anything but a
// regular file (a FIFO, a device, a socket) is an error that names it (Fail).
std::unique_ptr<FileBytes> OpenFileBytes(const std::filesystem::path &file);

struct TextFile {
    std::filesystem::path path;
    int line = 0;  // of the line Next gave last

    // Opens the file (OpenFileBytes); one of more than largest bytes is an
    // error.
    explicit TextFile(std::filesystem::path file, std::uint64_t largest = UINT64_MAX);
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    // The next line without its end; false after the last.
    bool Next(std::string &text);

private:
    std::unique_ptr<FileBytes> bytes_;
    char buffer_[65536];
    std::size_t at_ = 0, filled_ = 0;
    bool ended_ = false, lastWasCr_ = false;

    bool Fill();
};
