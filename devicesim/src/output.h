#pragma once

#include <filesystem>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

#include "devicesim/src/run_end.h"
#include "devicesim/src/unique_fd.h"

namespace devicesim {

// An output that cannot be opened or written; the message names it.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One of the device's outputs: a file it opens (the goods list, the raw
// file) or a descriptor it was given (stdout, stderr). No write holds the
// device past the run's end: a FIFO nobody opens or reads, or a pipe
// nobody reads, fails at the time limit or a stop request instead.
class Output {
public:
    enum class Written { All, ReaderGone };

    // Opens `path` for writing, emptied. A FIFO is waited for until its
    // reader opens it. Throws OutputError.
    static Output Open(const std::filesystem::path &path, const RunEnd &end);

    // Whether Open made the file: it was not there before.
    bool Created() const { return created_; }

    // A descriptor the device was given. Others may share its open file
    // (a terminal, a script's pipe), so it is never made non-blocking: a
    // write waits in poll until the descriptor takes it.
    Output(int fd, std::string name, const RunEnd &end);

    // Writes all of `bytes`. ReaderGone: a pipe or FIFO whose reader has
    // closed it. Throws OutputError if it fails otherwise, or if the run
    // ends before the output takes it; after the end it still takes what
    // goes out at once, the last lines of an ordered stop.
    Written Write(std::string_view bytes);

private:
    Output(UniqueFd owned, int fd, std::string name, bool waitsFirst, const RunEnd &end);
    void WaitUntilWritable() const;

    UniqueFd owned_;
    int fd_;
    std::string name_;
    bool waitsFirst_;  // a shared descriptor that can block: poll before each write
    bool created_ = false;
    const RunEnd *end_;
};

// An Output as a stream buffer, for the display: each flush (std::endl)
// goes out as one write. Once the display's reader is gone (device-sim |
// head ended) the rest of the display is dropped and the device goes on.
// The errors of Output::Write pass through; a stream rethrows them with
// exceptions(std::ios::badbit).
class OutputStreamBuffer : public std::streambuf {
public:
    explicit OutputStreamBuffer(Output &output) : output_(output) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *text, std::streamsize count) override;
    int sync() override;

private:
    Output &output_;
    std::string pending_;
    bool readerGone_ = false;
};

}  // namespace devicesim
