#include "devicesim/src/tty.h"

#include <fcntl.h>
#include <linux/major.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>
#include <system_error>

namespace devicesim {
namespace {

struct LineSpeed {
    unsigned baud;
    speed_t setting;
};

constexpr LineSpeed KnownSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {150, B150},         {200, B200},
    {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},       {2400, B2400},
    {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> SpeedSetting(unsigned baud) {
    for (const LineSpeed &speed : KnownSpeeds)
        if (speed.baud == baud) return speed.setting;
    return std::nullopt;
}

[[noreturn]] void Fail(const std::filesystem::path &path, int error) {
    std::string why;
    switch (error) {
    case ENOENT: why = "no such file"; break;
    case EISDIR: why = "is a directory, not a tty"; break;
    case EACCES:
    case EPERM: why = "permission denied"; break;
    case EBUSY:
    case EWOULDBLOCK: why = "busy: another program has the line open"; break;
    case ENOTTY: why = "not a tty"; break;
    default: why = std::generic_category().message(error); break;
    }
    throw LineError(path.string() + ": " + why);
}

}  // namespace

std::vector<unsigned> LineSpeeds() {
    std::vector<unsigned> speeds;
    for (const LineSpeed &speed : KnownSpeeds) speeds.push_back(speed.baud);
    return speeds;
}

UniqueFd OpenLine(const std::filesystem::path &path, std::optional<unsigned> baud) {
    // Non-blocking: a line without carrier must not hold up the open, and
    // every later wait is in poll.
    UniqueFd line(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line) Fail(path, errno);
    termios settings{};
    if (::tcgetattr(line.Get(), &settings) != 0) Fail(path, errno);
    // The advisory lock that serial programs take (pyserial's exclusive
    // mode does): a second device on the same line is refused.
    if (::flock(line.Get(), LOCK_EX | LOCK_NB) != 0) Fail(path, errno);
    ::cfmakeraw(&settings);
    settings.c_iflag &= ~(IXOFF | IXANY);
    settings.c_cflag &= ~(CSTOPB | CRTSCTS);
    // A three-wire cable has no carrier to wait for. Closing lowers DTR,
    // as a device switched off does.
    settings.c_cflag |= CLOCAL | CREAD | HUPCL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    const std::optional<speed_t> speed = baud ? SpeedSetting(*baud) : std::nullopt;
    if (baud && !speed) throw LineError(path.string() + ": " + std::to_string(*baud) + " baud is not a line speed");
    if (speed) {
        ::cfsetispeed(&settings, *speed);
        ::cfsetospeed(&settings, *speed);
    }
    if (::tcsetattr(line.Get(), TCSANOW, &settings) != 0) Fail(path, errno);
    // tcsetattr succeeds when any one setting took; a port that cannot run
    // at the speed keeps its old one.
    termios taken{};
    if (::tcgetattr(line.Get(), &taken) != 0) Fail(path, errno);
    if (speed && ::cfgetospeed(&taken) != *speed)
        throw LineError(path.string() + ": the line does not take " + std::to_string(*baud) + " baud");
    return line;
}

bool IsPseudoTerminal(int fd) {
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned majorNumber = major(status.st_rdev);
    return majorNumber >= UNIX98_PTY_SLAVE_MAJOR && majorNumber < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
}

void CloseLine(UniqueFd &line) {
    if (line) {
        ::tcflush(line.Get(), TCIOFLUSH);
        line.Reset();
    }
}

}  // namespace devicesim
