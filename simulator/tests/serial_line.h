// A serial line for the end-to-end tests: a pty pair made by socat, the
// host's end mapped to a COM port of the Windows build's Wine prefix (its
// dosdevices/comN link), the device's end for device-sim --tty.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "devicesim/tests/pty_pair.h"

namespace simtest {

struct SerialLine {
    std::filesystem::path deviceEnd, hostEnd;
    std::string port;     // "COM47"
    std::string failure;  // why socat made no pair here; empty when it did

    explicit SerialLine(const std::filesystem::path &folder);
    // Gives the COM port back; socat ends with the pair.
    ~SerialLine();
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    // Pulls the line out: socat ends, and with it both ends of the pair.
    void Unplug();

private:
    std::optional<devicesimtest::PtyPair> pair_;
    std::filesystem::path link_;
};

// The dosdevices folder of the build's prefix (or of the run's own, when the
// run has one), which is made first if it is not.
std::filesystem::path DosDevices();

}  // namespace simtest
