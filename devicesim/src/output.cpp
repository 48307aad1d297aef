/*
 * Opens and writes the device's outputs so that a wait for a reader ends with the run. Files
 * opened by path are non-blocking and wait only after a write reports EAGAIN; descriptors handed
 * in that may block are polled before each write instead. Both ways share one wait, which consults
 * the RunEnd. The stream buffer collects display text and passes it to an Output at each flush.
 */
#include "devicesim/src/output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace devicesim {
namespace {

// How often a FIFO without a reader is tried again.
constexpr std::chrono::milliseconds ReaderRetry{10};

std::string WhyEnded(RunEnd::Wait wait) {
    return wait == RunEnd::Wait::StopRequested ? "stop requested" : "time limit reached";
}

}  // namespace

Output Output::Open(const std::filesystem::path &path, const RunEnd &end) {
    while (true) {
        // Non-blocking: a FIFO without a reader fails at once instead of
        // holding the open, and the open file is the device's own.
        constexpr int Flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
        // O_EXCL succeeds only if the file was not there, which is how Created() is known. The
        // second open keeps O_CREAT in case the file vanishes between the two calls.
        UniqueFd fd(::open(path.c_str(), Flags | O_CREAT | O_EXCL, 0666));
        const bool created = static_cast<bool>(fd);
        if (!fd && errno == EEXIST) fd = UniqueFd(::open(path.c_str(), Flags | O_CREAT | O_TRUNC, 0666));
        if (fd) {
            // Read before the move, since the order in which the constructor's arguments are
            // evaluated is not fixed.
            const int descriptor = fd.Get();
            Output output(std::move(fd), descriptor, path.string(), false, end);
            output.created_ = created;
            return output;
        }
        if (errno == EINTR) continue;
        // Saved at once, because the is_fifo call below may change errno.
        const int error = errno;
        std::error_code ignored;
        if (error != ENXIO || !std::filesystem::is_fifo(path, ignored))
            throw OutputError("cannot open " + path.string() + " for writing: " + std::strerror(error));
        const RunEnd::Wait wait = end.WaitFor(-1, 0, RunEnd::Clock::now() + ReaderRetry);
        if (wait == RunEnd::Wait::StopRequested || wait == RunEnd::Wait::TimeLimit) {
            throw OutputError("cannot open " + path.string() + " for writing: nobody opened it for reading (" +
                              WhyEnded(wait) + ")");
        }
    }
}

namespace {

// A regular file takes every write at once; anything else given to the
// device may block.
bool MayBlock(int fd) {
    struct stat status{};
    return !(::fstat(fd, &status) == 0 && S_ISREG(status.st_mode));
}

}  // namespace

// The empty UniqueFd means a descriptor handed in is used but not closed here.
Output::Output(int fd, std::string name, const RunEnd &end)
    : Output(UniqueFd(), fd, std::move(name), MayBlock(fd), end) {}

Output::Output(UniqueFd owned, int fd, std::string name, bool waitsFirst, const RunEnd &end)
    : owned_(std::move(owned)), fd_(fd), name_(std::move(name)), waitsFirst_(waitsFirst), end_(&end) {}

void Output::WaitUntilWritable() const {
    const RunEnd::Wait wait = end_->WaitFor(fd_, POLLOUT);
    if (wait == RunEnd::Wait::Ready) return;
    // The run has ended, yet a poll with zero timeout still lets out what the descriptor can take
    // now. Only an output that would have to wait fails.
    pollfd now{fd_, POLLOUT, 0};
    if (::poll(&now, 1, 0) == 1) return;
    throw OutputError("cannot write " + name_ + ": nobody reads it (" + WhyEnded(wait) + ")");
}

Output::Written Output::Write(std::string_view bytes) {
    // A write may take part of the bytes, so the loop drops what went out and repeats. With a
    // PIPE_BUF of 4096, 10000 bytes to a shared pipe go as at most 4096 at a time.
    while (!bytes.empty()) {
        if (waitsFirst_) WaitUntilWritable();
        // A pipe that polls writable takes PIPE_BUF bytes without blocking.
        const std::size_t chunk = waitsFirst_ ? std::min<std::size_t>(bytes.size(), PIPE_BUF) : bytes.size();
        const ssize_t written = ::write(fd_, bytes.data(), chunk);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            WaitUntilWritable();
            continue;
        }
        if (written < 0 && errno == EPIPE) return Written::ReaderGone;
        // A write that returns 0 sets no errno, so it is reported as EIO instead of being retried
        // without end.
        throw OutputError("cannot write " + name_ + ": " + std::strerror(written < 0 ? errno : EIO));
    }
    return Written::All;
}

// The buffer sets up no put area, so single characters arrive here one by one and join the same
// pending text as xsputn's.
OutputStreamBuffer::int_type OutputStreamBuffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

std::streamsize OutputStreamBuffer::xsputn(const char *text, std::streamsize count) {
    pending_.append(text, static_cast<std::size_t>(count));
    return count;
}

int OutputStreamBuffer::sync() {
    // Once the reader is gone the flag stays set, and later flushes discard their text without
    // another write. Returning 0 even then keeps the stream in a good state.
    if (!readerGone_ && !pending_.empty()) readerGone_ = output_.Write(pending_) == Output::Written::ReaderGone;
    pending_.clear();
    return 0;
}

}  // namespace devicesim
