// Every command a run starts by name goes through this gate: a folder of
// links named after the commands, each to this program, comes first in the
// run's PATH. The gate counts the commands in the order they start, writes
// each one down (its number, PID, process group and command line) and runs
// the real one, found in STEP_GATE_PATH. The one numbered STEP_GATE_HOLD (or,
// when that starts with "=", the first whose command line starts with the
// rest) it holds until the test opens the FIFO "release": so a test may send a
// signal while the run is at exactly that step, and see whether the signal
// reached the command. The gate writes down each one that comes while it
// holds, and once released does what the command would have done: it dies
// of it, or, had the command's starter left the signal ignored, goes on.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Log = -1;
// "reached PID by signal NN", made before the hold: the handler only writes it.
char ReachedLine[64];
int ReachedSignalAt = 0;
volatile sig_atomic_t ReachedBy = 0;

void Write(int fd, const std::string &text) {
    for (std::size_t at = 0; at < text.size();) {
        ssize_t wrote = ::write(fd, text.data() + at, text.size() - at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        at += static_cast<std::size_t>(wrote);
    }
}

// Async-signal-safe: the number put in by hand, one write.
void Reached(int signal) {
    ReachedBy = signal;
    ReachedLine[ReachedSignalAt] = static_cast<char>('0' + signal / 10);
    ReachedLine[ReachedSignalAt + 1] = static_cast<char>('0' + signal % 10);
    (void)!::write(Log, ReachedLine, static_cast<std::size_t>(ReachedSignalAt) + 3);
}

// The next number, under the counter's lock: commands start side by side.
long Next(const std::string &folder) {
    int fd = ::open((folder + "/count").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    char text[32] = {};
    ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    long number = (got > 0 ? std::atol(text) : 0) + 1;
    std::string written = std::to_string(number) + "\n";
    if (::pwrite(fd, written.data(), written.size(), 0) < 0) number = -1;
    ::close(fd);
    return number;
}

void Hold(const std::string &folder) {
    ReachedSignalAt = std::snprintf(ReachedLine, sizeof ReachedLine - 3, "reached %d by signal ", ::getpid());
    ReachedLine[ReachedSignalAt + 2] = '\n';
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction reached {}, before[4];
    reached.sa_handler = Reached;
    reached.sa_flags = SA_RESTART;
    sigemptyset(&reached.sa_mask);
    for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &reached, &before[i]);
    // Unblocked while held, whatever the starter blocked.
    sigset_t those, mask;
    sigemptyset(&those);
    for (int signal : signals) sigaddset(&those, signal);
    ::sigprocmask(SIG_UNBLOCK, &those, &mask);
    std::string held = folder + "/held", aside = held + ".part";
    int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Write(fd, std::to_string(::getpid()) + "\n");
    ::close(fd);
    ::rename(aside.c_str(), held.c_str());
    int release;
    while ((release = ::open((folder + "/release").c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (release >= 0) ::close(release);
    for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &before[i], nullptr);
    int signal = ReachedBy;
    for (int i = 0; i < 4; ++i)
        if (signals[i] == signal && before[i].sa_handler == SIG_DFL) ::raise(signal);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    (void)argc;
    const char *slash = std::strrchr(argv[0], '/');
    std::string name = slash != nullptr ? slash + 1 : argv[0];
    const char *folder = std::getenv("STEP_GATE_FOLDER");
    const char *path = std::getenv("STEP_GATE_PATH");
    const char *hold = std::getenv("STEP_GATE_HOLD");
    if (folder == nullptr || path == nullptr) {
        std::fprintf(stderr, "step_gate: STEP_GATE_FOLDER and STEP_GATE_PATH must be set\n");
        return 127;
    }
    long number = Next(folder);
    Log = ::open((std::string(folder) + "/steps").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::string command = name;
    for (int i = 1; argv[i] != nullptr; ++i) command += std::string(" ") + argv[i];
    Write(Log, std::to_string(number) + " " + std::to_string(::getpid()) + " " + std::to_string(::getpgid(0)) + " " +
                   command + "\n");
    if (hold != nullptr && *hold == '=') {
        // The first of the commands that match, should several start side by side.
        if (command.rfind(hold + 1, 0) == 0 &&
            ::open((std::string(folder) + "/matched").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) >= 0)
            Hold(folder);
    } else if (hold != nullptr && number == std::atol(hold)) {
        Hold(folder);
    }

    std::string dirs = path;
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string program = dirs.substr(at, end - at) + "/" + name;
        if (end > at && ::access(program.c_str(), X_OK) == 0) ::execv(program.c_str(), argv);
        at = end + 1;
    }
    std::fprintf(stderr, "step_gate: %s: not found in STEP_GATE_PATH\n", name.c_str());
    return 127;
}
