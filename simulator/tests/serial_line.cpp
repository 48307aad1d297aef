#include "serial_line.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "processes.h"

namespace simtest {

namespace fs = std::filesystem;

namespace {

// Wine gives the first ports to the machine's own serial devices at each
// start of its server (COM1 to /dev/ttyS0 and on) and leaves links above
// them alone; the tests take theirs from here up, one per line, so that
// tests running side by side never share one.
constexpr int FirstPort = 40, LastPort = 255;

}  // namespace

fs::path DosDevices() {
    // Inside a run with a prefix of its own (scripts/wine-prefix.sh), that one.
    const char *run = std::getenv("WINE_RUN_PREFIX");
    fs::path folder = (run != nullptr && *run != '\0' ? fs::path(run) : fs::path(WINDOWS_BUILD) / "wineprefix") /
                      "dosdevices";
    if (!fs::exists(folder)) RunProgram(TarvikSim({"--version"}));
    if (!fs::exists(folder)) throw std::runtime_error("no Wine prefix at " + folder.parent_path().string());
    return folder;
}

SerialLine::SerialLine(const fs::path &folder) {
    pair_.emplace(folder, devicesimtest::PtyPair::DeviceMode::Raw);
    deviceEnd = pair_->DeviceEnd();
    hostEnd = pair_->HostEnd();
    failure = pair_->Failure();
    if (!failure.empty()) return;
    // The first free port: a link made is a port taken, as symlink fails
    // when the name is there (also while a test's line is unplugged).
    fs::path dosdevices = DosDevices();
    for (int n = FirstPort; n <= LastPort && link_.empty(); ++n) {
        fs::path link = dosdevices / ("com" + std::to_string(n));
        if (::symlink(hostEnd.c_str(), link.c_str()) == 0) {
            link_ = link;
            port = "COM" + std::to_string(n);
        }
    }
    if (link_.empty()) throw std::runtime_error("no free COM port in " + dosdevices.string());
}

SerialLine::~SerialLine() {
    Unplug();
    if (!link_.empty()) ::unlink(link_.c_str());
}

void SerialLine::Unplug() { pair_.reset(); }

}  // namespace simtest
