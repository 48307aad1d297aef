#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace simtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarvik-sim-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the path is taken from the pattern
    // only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TempFolder::~TempFolder() {
    // A destructor must not throw, so the overload that reports through an error code is used and
    // its result dropped.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string ReadFile(const fs::path &file) {
    // A file that is not there reads as "", which the loops that wait for a port or a line of
    // output rely on.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path &file, const std::string &bytes) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary and closes at the end of the statement, so a program started next
    // finds all the bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

namespace {

// The pointers lead into the caller's strings, which must outlive them unchanged. execv needs the
// null pointer at the end.
std::vector<char *> Argv(const std::vector<std::string> &argv) {
    std::vector<char *> pointers;
    for (const std::string &argument : argv) pointers.push_back(const_cast<char *>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program with stdin from /dev/null and its output in files.
pid_t Start(const std::vector<std::string> &argv, const fs::path &out, const fs::path &err) {
    // Made before the fork, so that the child has nothing to allocate between fork and execv.
    std::vector<char *> pointers = Argv(argv);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // As a terminal starts a program, whatever started the tests: a
        // background job of a script ignores SIGINT, and a script that
        // starts ignoring it cannot trap it.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        // execv keeps the signal mask, so signals blocked in the test process would stay blocked
        // in the program.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    // Also here, so that its group is there for a signal sent at once.
    ::setpgid(pid, pid);
    return pid;
}

// The exit code, or -1 after killing the program's whole group at the limit.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
    // Looks for the child before it looks at the clock, so a program that has ended is reported
    // even when the limit has passed. An end by a signal gives 128 and its number, as in a shell:
    // SIGTERM, 15, gives 143.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

DeviceSim::DeviceSim(const fs::path &folder, const std::string &script, const fs::path &tty, int baud,
                     int answerDelayMs) {
    goods = folder / "goods.txt";
    log = folder / "device.log";
    fs::path portFile = folder / "device.port";
    std::vector<std::string> argv{DEVICE_SIM_PATH, "--out", goods.string(), "--timeout", "120",
                                  "--answer-delay", std::to_string(answerDelayMs)};
    std::vector<std::string> link{"--port", "0", "--port-file", portFile.string()};
    if (!tty.empty()) link = {"--tty", tty.string(), "--baud", std::to_string(baud)};
    argv.insert(argv.begin() + 1, link.begin(), link.end());
    if (!script.empty()) {
        argv.push_back("--script");
        argv.push_back(script);
    }
    pid = Start(argv, log, folder / "device.err");
    // Until it has opened the line or written its port, or has ended.
    auto ready = [&] {
        if (!tty.empty()) return ReadFile(log).find("line 1 opened") != std::string::npos;
        port = std::atoi(ReadFile(portFile).c_str());
        return port != 0;
    };
    while (!ready()) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            throw std::runtime_error("device-sim ended before it was ready: " + ReadFile(folder / "device.err"));
        }
        std::this_thread::sleep_for(10ms);
    }
}

DeviceSim::~DeviceSim() { Stop(); }

std::string DeviceSim::Stop() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        WaitFor(pid, 10s);
        // Marks the process as reaped: its number may be given to another one, which a second Stop
        // or the destructor must not signal.
        pid = -1;
    }
    return ReadFile(log);
}

OwnPrefix::OwnPrefix() {
    // In the suite's folder for its tests' runs, when it gives one (scripts/test.sh).
    const char *suite = std::getenv("KVX_WINE_RUNS");
    fs::path runs = suite != nullptr && *suite != '\0' ? fs::path(suite) : fs::path(WINDOWS_BUILD) / "wine-runs";
    fs::create_directories(runs);
    std::string folder = (runs / "test-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + runs.string());
    path = folder + "/prefix";
    // The build's prefix is made first, should it not be yet.
    Finished made = RunProgram({"/bin/bash", "-c",
                                "\"$3\" \"$1\" && source \"$0\" && wine_prefix_copy \"$1\" \"$2\" && "
                                "wine_prefix_without_window_manager \"$2\"",
                                SOURCE_DIR "/scripts/wine-prefix.sh", std::string(WINDOWS_BUILD) + "/wineprefix", path,
                                WINE_RUN_PATH},
                               std::chrono::seconds(120));
    if (made.exitCode != 0) throw std::runtime_error("cannot copy the build's prefix: " + made.err);
}

OwnPrefix::~OwnPrefix() {
    // The server gone before its folder: a server is found by its folder's
    // inode, which a later folder may be given while this server lives on.
    RunProgram({"/usr/bin/env", "WINEPREFIX=" + path, "/bin/sh", "-c", "wineserver -k; wineserver -w"},
               std::chrono::seconds(30));
    std::error_code ignored;
    fs::remove_all(fs::path(path).parent_path(), ignored);
}

OwnDisplay::OwnDisplay() {
    // Beside the numbers of scripts/xvfb-session.sh (90 to 189).
    for (int number = 190; number < 290 && pid < 0; ++number) {
        std::string name = ":" + std::to_string(number);
        fs::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // Only saves a start in vain. Another server may still take the number after this look, so
        // the lock is read again below for our own pid.
        if (fs::exists(lock)) continue;
        pid_t started = Start({"/usr/bin/Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, "/dev/null",
                              "/dev/null");
        // Ours once its lock names it and it answers; on a number another
        // server holds it ends.
        for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
            if (::waitpid(started, nullptr, WNOHANG) == started) {
                // Already reaped by the waitpid above, so the clean-up after the loop must not
                // signal this number.
                started = -1;
                break;
            }
            if (std::atoi(ReadFile(lock).c_str()) == started &&
                RunProgram({"/usr/bin/env", "DISPLAY=" + name, "/usr/bin/xdotool", "getdisplaygeometry"}, 20s)
                        .exitCode == 0) {
                // Ends the search over the numbers as well, whose loop runs only while pid is
                // negative.
                pid = started;
                ::setenv("DISPLAY", name.c_str(), 1);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        // Still running after 20 seconds without an answer: it is stopped before the next number
        // is tried.
        if (pid < 0 && started > 0) {
            ::kill(started, SIGTERM);
            WaitFor(started, 10s);
        }
    }
    if (pid < 0) throw std::runtime_error("no Xvfb display could be started");
}

OwnDisplay::~OwnDisplay() {
    // Let go in order, so that its lock and socket go with it.
    ::kill(pid, SIGTERM);
    WaitFor(pid, 10s);
}

std::vector<std::string> TarvikSim(std::vector<std::string> arguments, const std::string &prefix,
                                   const std::string &host, const std::string &folder) {
    std::string program = std::string(WINDOWS_BUILD) + "/" + folder + "/tarvik-sim.exe";
    if (!fs::exists(program)) throw std::runtime_error(program + " is missing: build the windows preset first");
    // A path stands as it is; a name is the build's.
    std::vector<std::string> argv{WINE_RUN_PATH, (fs::path(WINDOWS_BUILD) / prefix).string(), program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The simulated host is found through WINEPATH, as the Windows tests do.
    ::setenv("WINEPATH", ("Z:" + std::string(WINDOWS_BUILD) + "/host/" + host).c_str(), 1);
    return argv;
}

Finished RunProgram(const std::vector<std::string> &argv, std::chrono::seconds limit) {
    TempFolder output;
    pid_t pid = Start(argv, output.path / "out", output.path / "err");
    int code = WaitFor(pid, limit);
    // The files are read into the result before the temporary folder goes at the end of the
    // function.
    return {code, ReadFile(output.path / "out"), ReadFile(output.path / "err")};
}

Background::Background(const std::vector<std::string> &argv, const fs::path &folder, const std::string &name)
    : out(folder / (name + ".out")), err(folder / (name + ".err")) {
    pid = Start(argv, out, err);
}

Background::~Background() {
    if (pid > 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

bool Background::WaitForOutput(const std::string &text, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Looks only at the file, so a program that ended without the text is waited for until the
    // limit.
    while (ReadFile(out).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool Background::Ended() const {
    if (pid <= 0) return true;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.size() <= close + 2 || stat[close + 2] == 'Z';
}

int Background::Wait(std::chrono::seconds limit) {
    int code = WaitFor(pid, limit);
    pid = -1;
    return code;
}

// Turns terminal output into plain text: CR and escape sequences go, but a move to the right
// becomes blanks, so "a\x1b[3Cb" gives "a", three blanks and "b". A sequence cut off at the end is
// dropped.
std::string Screen(const std::string &written) {
    std::string shown;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\r') continue;
        if (written[i] != '\x1b') {
            shown += written[i];
            continue;
        }
        if (i + 1 < written.size() && written[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < written.size() && !(written[end] >= 0x40 && written[end] <= 0x7E)) ++end;
            if (end < written.size() && written[end] == 'C') {
                int count = std::atoi(written.substr(i + 2, end - i - 2).c_str());
                shown.append(count > 0 ? count : 1, ' ');
            }
            i = end;
        } else if (i + 1 < written.size() && written[i + 1] == ']') {
            std::size_t end = written.find('\a', i);
            i = end == std::string::npos ? written.size() : end;
        } else {
            ++i;
        }
    }
    return shown;
}

Console::Console(const std::vector<std::string> &argv) {
    std::vector<char *> pointers = Argv(argv);
    winsize size{40, 160, 0, 0};
    // Raw from the start, as Wine's console sets it once it reads: keys typed
    // before that reach it unchanged (Enter as CR, not turned into LF).
    termios raw{};
    ::cfmakeraw(&raw);
    // forkpty starts the child in a session of its own, so its pid is also its group's number and
    // the destructor can kill the whole group.
    pid = ::forkpty(&terminal, nullptr, &raw, &size);
    if (pid == 0) {
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
}

Console::~Console() {
    if (pid > 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (terminal >= 0) ::close(terminal);
}

// The start position lets a caller look past an earlier match. It stays valid, because text once
// in seen keeps its place as more arrives.
bool Console::WaitFor(const std::string &text, std::size_t from, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(text, from) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char bytes[4096];
        ssize_t got = ::read(terminal, bytes, sizeof bytes);
        // Nothing more will come, as after the program has closed its side of the terminal, so the
        // rest of the limit is not waited out.
        if (got <= 0) return false;
        raw_.append(bytes, static_cast<std::size_t>(got));
        // Made anew from all the bytes, since a read may end within an escape sequence that the
        // next one completes.
        seen = Screen(raw_);
    }
    return true;
}

void Console::Type(const std::string &keys) {
    if (::write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("cannot type on the console");
}

int Console::Wait(std::chrono::seconds limit) {
    // Keep reading, so that the program never blocks on a full terminal.
    WaitFor("\x01never\x01", 0, limit);
    // The qualified name reaches the function above, which the member of the same name hides. It
    // allows 5 seconds more before it kills.
    int code = simtest::WaitFor(pid, 5s);
    pid = -1;
    return code;
}

}  // namespace simtest
