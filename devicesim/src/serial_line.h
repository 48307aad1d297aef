#pragma once

#include <filesystem>
#include <optional>

#include "devicesim/src/device.h"
#include "devicesim/src/journal.h"
#include "devicesim/src/run_end.h"
#include "devicesim/src/unique_fd.h"

namespace devicesim {

struct LineOptions {
    std::filesystem::path path;    // the tty: /dev/ttyUSB0, or one end of a pty pair
    std::optional<unsigned> baud;  // set on the line, and paced where the line keeps no time; else its own speed
    DeviceOptions device;
};

// The device on a serial line. A line has no connections: the device
// serves it from the moment it is opened. When the far end goes away (the
// pty pair ends, the adapter is unplugged) it waits for the line to come
// back, or stops there with --once; a scripted drop closes the line and
// opens it again.
class SerialLine {
public:
    // Opens the line at once. Throws LineError naming the path.
    SerialLine(LineOptions options, Journal &journal, const RunEnd &end);

    StopReason Run();

private:
    // A line at a set speed that keeps no time itself is paced by the device.
    bool Paced() const;
    // The line opened anew, once it can be had; the reason to stop if the
    // run ends first.
    std::optional<StopReason> Reopen();

    std::filesystem::path path_;
    std::optional<unsigned> baud_;
    Device device_;
    UniqueFd line_;
};

}  // namespace devicesim
