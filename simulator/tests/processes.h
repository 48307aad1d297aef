// Child processes for the end-to-end tests: device-sim on a free loopback
// port, tarvik-sim under Wine with its output in files or on a pty.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace simtest {

// A fresh folder under the system's temporary folder, removed with all in it.
struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
};

std::string ReadFile(const std::filesystem::path &file);
void WriteFile(const std::filesystem::path &file, const std::string &bytes);

// device-sim listening on a port the system chose, or serving the line at
// tty at the speed given, until stopped; it answers each line answerDelayMs
// after the line came in.
struct DeviceSim {
    pid_t pid = -1;
    int port = 0;
    std::filesystem::path goods, log;

    DeviceSim(const std::filesystem::path &folder, const std::string &script, const std::filesystem::path &tty = {},
              int baud = 9600, int answerDelayMs = 0);
    ~DeviceSim();
    DeviceSim(const DeviceSim &) = delete;
    DeviceSim &operator=(const DeviceSim &) = delete;

    // Stops it (it has flushed every record it answered) and answers its log.
    std::string Stop();
};

struct Finished {
    int exitCode;  // 128 + signal when killed; -1 when it had to be killed for taking too long
    std::string out, err;
};

// A Wine prefix of the test's own, made from the build's as a run's is
// (scripts/wine-prefix.sh), for the test's own display, which runs no window
// manager; its server stopped and the prefix removed at the end.
struct OwnPrefix {
    std::string path;
    OwnPrefix();
    ~OwnPrefix();
    OwnPrefix(const OwnPrefix &) = delete;
    OwnPrefix &operator=(const OwnPrefix &) = delete;
};

// An Xvfb display of the test's own, named in DISPLAY, stopped at the end:
// on a number whose lock file names this server, as the displays of
// scripts/xvfb-session.sh hold theirs (Xvfb's own choice, -displayfd, takes
// no lock, and two started at once may share a number).
struct OwnDisplay {
    pid_t pid = -1;
    OwnDisplay();
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay &) = delete;
    OwnDisplay &operator=(const OwnDisplay &) = delete;
};

// The argument list that runs tarvik-sim.exe of the Windows build under Wine,
// in the build's prefix or in the one named (a path, or a name in the build;
// made on first use), with the simulated host of that variant
// (host/<variant>), from the build's folder bin/ (beside kvx_manager.dll) or
// another (link-only/, beside a stand-in).
std::vector<std::string> TarvikSim(std::vector<std::string> arguments, const std::string &prefix = "wineprefix",
                                   const std::string &host = "full", const std::string &folder = "bin");

// Runs a program to its end, its output in files, killed after the limit.
Finished RunProgram(const std::vector<std::string> &argv, std::chrono::seconds limit = std::chrono::seconds(60));

// A program running beside the test, its output in files, killed at the end.
struct Background {
    pid_t pid = -1;
    std::filesystem::path out, err;

    Background(const std::vector<std::string> &argv, const std::filesystem::path &folder, const std::string &name);
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    // Whether its output holds the text within the limit.
    bool WaitForOutput(const std::string &text, std::chrono::seconds limit = std::chrono::seconds(30));
    // Whether it has ended (its status not yet taken: Wait still gives it).
    bool Ended() const;
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60));
};

// A program on a pseudo-terminal, as a person runs it at a console.
struct Console {
    pid_t pid = -1;
    int terminal = -1;
    std::string seen;  // everything it has written so far, as a screen shows it

    explicit Console(const std::vector<std::string> &argv);
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // Reads until the output holds text after the position `from`; false on
    // the program's end or the time limit.
    bool WaitFor(const std::string &text, std::size_t from = 0,
                 std::chrono::seconds limit = std::chrono::seconds(30));
    void Type(const std::string &keys);
    int Wait(std::chrono::seconds limit = std::chrono::seconds(30));

private:
    std::string raw_;  // as written, terminal controls and all
};

// Text as a terminal shows it: controls dropped, "cursor right N" as blanks
// (Wine's console writes blanks that way), CR LF as LF.
std::string Screen(const std::string &written);

}  // namespace simtest
