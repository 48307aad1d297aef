#include "serial_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "processes.h"

namespace simtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Wine gives the first ports to the machine's own serial devices at each
// start of its server (COM1 to /dev/ttyS0 and on) and leaves links above
// them alone; the tests take theirs from here up, one per line, so that
// tests running side by side never share one.
constexpr int FirstPort = 40, LastPort = 255;

}  // namespace

fs::path DosDevices() {
    fs::path folder = fs::path(WINDOWS_BUILD) / "wineprefix" / "dosdevices";
    if (!fs::exists(folder)) RunProgram(TarvikSim({"--version"}));
    if (!fs::exists(folder)) throw std::runtime_error("no Wine prefix at " + folder.parent_path().string());
    return folder;
}

SerialLine::SerialLine(const fs::path &folder) : deviceEnd(folder / "device-end"), hostEnd(folder / "host-end") {
    std::string device = "pty,raw,echo=0,link=" + deviceEnd.string();
    std::string host = "pty,raw,echo=0,link=" + hostEnd.string();
    fs::path log = folder / "socat.log";
    std::vector<char *> argv{const_cast<char *>("socat"), const_cast<char *>(device.c_str()),
                             const_cast<char *>(host.c_str()), nullptr};
    socat_ = ::fork();
    if (socat_ == 0) {
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 1);
        ::dup2(err, 2);
        ::execvp("socat", argv.data());
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(deviceEnd) || !fs::exists(hostEnd)) {
        int status = 0;
        if (::waitpid(socat_, &status, WNOHANG) == socat_) {
            socat_ = -1;
            failure = WIFEXITED(status) && WEXITSTATUS(status) == 127
                          ? "socat is not installed (scripts/setup.sh installs it)"
                          : "socat could not make a pty pair: " + ReadFile(log);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            failure = "socat made no pty pair within 10 s: " + ReadFile(log);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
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

void SerialLine::Unplug() {
    if (socat_ > 0) {
        ::kill(socat_, SIGTERM);
        ::waitpid(socat_, nullptr, 0);
        socat_ = -1;
    }
}

}  // namespace simtest
