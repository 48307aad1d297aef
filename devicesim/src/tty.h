#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "devicesim/src/unique_fd.h"

namespace devicesim {

// A line that cannot be had; the message names its path.
class LineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The speeds a line can be set to, in baud.
std::vector<unsigned> LineSpeeds();

// Opens the tty at `path` as the device's end of the line: raw, 8 data bits,
// no parity, 1 stop bit, no flow control, modem lines ignored, non-blocking;
// locked as serial programs lock a port they use. Set to `baud` if given,
// otherwise left at its own speed. Throws LineError.
UniqueFd OpenLine(const std::filesystem::path &path, std::optional<unsigned> baud);

// True for a pseudo-terminal, whose bytes pass at once whatever its speed.
bool IsPseudoTerminal(int fd);

// Closes the line at once, dropping what it has not sent yet: a serial
// port's close would otherwise wait for that to drain.
void CloseLine(UniqueFd &line);

}  // namespace devicesim
