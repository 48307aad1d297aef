/*
 * Reads the command line, then runs the device on either a serial line or a TCP port until a stop
 * reason comes back. Option callbacks fill plain locals, which become the device's options once
 * parsing has succeeded. The run's end is built next and passed to the outputs, the journal and
 * the link, so one time limit and one stop request govern them all. Faults in the arguments or the
 * script give exit code 2, and exceptions once the outputs are being opened give 1. Declaration
 * order matters in main, since later objects hold references to earlier ones.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "devicesim/src/answer_script.h"
#include "devicesim/src/journal.h"
#include "devicesim/src/numbers.h"
#include "devicesim/src/output.h"
#include "devicesim/src/run_end.h"
#include "devicesim/src/script_file.h"
#include "devicesim/src/serial_line.h"
#include "devicesim/src/server.h"
#include "devicesim/src/tty.h"
#include "devicesim/src/unique_fd.h"

namespace {

enum ExitCode {
    ExitStopped = 0,         // a normal end, and --help, --version
    ExitFailed = 1,          // could not start or go on
    ExitBadCommandLine = 2,  // nothing ran
};

struct ExitCodeMeaning {
    ExitCode code;
    const char *meaning;
};

// ExitCodesHelp prints these rows in this order as the help footer, so a new code needs a row here
// to be documented.
constexpr ExitCodeMeaning ExitCodes[] = {
    {ExitStopped, "a normal end: --once done, the time limit reached or a stop signal (stdout's last line says which)"},
    {ExitFailed,
     "could not start or go on: the port or the line cannot be had, a file or stdout cannot be "
     "opened or written (also nobody reading it by the time limit or a stop signal)"},
    {ExitBadCommandLine,
     "a wrong command line or answer script (the item named, with file and line for "
     "--script-file): nothing ran"},
};

std::string ExitCodesHelp() {
    std::string text = "Exit codes:\n";
    for (const ExitCodeMeaning &row : ExitCodes) text += "  " + std::to_string(row.code) + "  " + row.meaning + "\n";
    return text;
}

// A signal handler takes no context argument, so the run it must stop is reached through this
// pointer. It is null whenever no StopSignals object lives.
const devicesim::RunEnd *SignalledRun = nullptr;

extern "C" void OnStopSignal(int) {
    if (SignalledRun) SignalledRun->RequestStop();
}

void InstallStopSignals() {
    struct sigaction action{};
    // sa_flags stays zero, without SA_RESTART, so a system call that a signal interrupts can fail
    // with EINTR. Output::Open and Output::Write loop on that.
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A watcher's pipe closing (device-sim | head) must not end the device.
    std::signal(SIGPIPE, SIG_IGN);
}

// Written whole under a name of its own beside it and renamed, so a script
// polling for the file never reads half a number; the aside is never left
// behind.
void WritePortFile(const std::filesystem::path &path, std::uint16_t port) {
    const std::string cannot = "cannot write the port file " + path.string() + ": ";
    std::error_code ignored;
    // Checked up front for a plain message, before a temporary file is made that could not be
    // renamed over a directory.
    if (std::filesystem::is_directory(path, ignored)) throw std::runtime_error(cannot + "it is a directory");
    // The name extends the target's own path, so both lie in one directory and the rename stays
    // within one file system. mkostemp replaces the six X characters in place, which is why aside
    // must be a writable string.
    std::string aside = path.string() + ".XXXXXX";
    devicesim::UniqueFd file(::mkostemp(aside.data(), O_CLOEXEC));
    if (!file) throw std::runtime_error(cannot + std::strerror(errno));
    const std::string text = std::to_string(port) + "\n";
    int error = 0;
    // A short write does not set errno, so it is cleared first: a value still zero after a failure
    // means a short write and is reported as EIO.
    errno = 0;
    // mkostemp creates the file readable by its owner alone; 0644 lets other users' scripts read
    // the port as well.
    if (::fchmod(file.Get(), 0644) != 0 ||
        ::write(file.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        error = errno != 0 ? errno : EIO;
    file.Reset();
    if (error == 0 && ::rename(aside.c_str(), path.c_str()) != 0) error = errno;
    // Reached by a failed write and a failed rename alike. The error was saved earlier, so unlink
    // cannot overwrite the errno that the message reports.
    if (error != 0) {
        ::unlink(aside.c_str());
        throw std::runtime_error(cannot + std::strerror(error));
    }
}

// Rounds to the nearest millisecond instead of truncating: 0.01 gives 10 and 0.0126 gives 13. The
// least value the options accept, 0.01, therefore never becomes zero.
std::chrono::milliseconds MillisecondsOf(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Stop signals end the run while this lives: from before the device opens
// anything until it is gone.
class StopSignals {
public:
    // The pointer is set before the handlers go in, so the first signal they catch already finds a
    // run to stop.
    explicit StopSignals(const devicesim::RunEnd &end) {
        SignalledRun = &end;
        InstallStopSignals();
    }
    // The handlers stay installed; with the pointer null they do nothing, so a late signal cannot
    // touch a RunEnd that is gone. For this the object must be declared after the RunEnd and so be
    // destroyed before it.
    ~StopSignals() { SignalledRun = nullptr; }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;
};

// An option whose value is a number, read strictly by `read`; its fault is
// the option's.
CLI::Option *AddNumber(CLI::App &app, const std::string &name, std::function<void(const std::string &)> read,
                       const std::string &description) {
    // The option is taken as text so that `read` alone decides what counts as a number, not the
    // library's own conversion. NumberError becomes a ValidationError carrying the option's name,
    // which app.parse lets through to main's ParseError handler.
    return app.add_option_function<std::string>(
        name,
        [name, read](const std::string &text) {
            try {
                read(text);
            } catch (const devicesim::NumberError &error) {
                throw CLI::ValidationError(name, error.what());
            }
        },
        description);
}

unsigned BaudOf(const std::string &text) {
    const std::vector<unsigned> speeds = devicesim::LineSpeeds();
    // Uses the last speed as the upper bound, so LineSpeeds must return a non-empty list with its
    // largest entry last. Text that is no number or lies above that bound is refused here; a
    // number between two speeds is refused below with the list of choices.
    const std::uint64_t baud = devicesim::WholeNumber(text, 0, speeds.back());
    if (std::find(speeds.begin(), speeds.end(), baud) == speeds.end()) {
        std::string listed;
        for (const unsigned speed : speeds) listed += (listed.empty() ? "" : ", ") + std::to_string(speed);
        throw devicesim::NumberError(text + " is not a speed a line can be set to (" + listed + ")");
    }
    return static_cast<unsigned>(baud);
}

// A message that cannot go out (stderr nobody reads past the run's end) is
// not given.
void Complain(devicesim::Output &errors, const std::string &message) {
    // Called from main's exception handlers, where another exception escaping would end the
    // program without its proper exit code.
    try {
        errors.Write("device-sim: " + message + "\n");
    } catch (const devicesim::OutputError &) {
    }
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "Collective-device simulator: takes goods records over TCP on 127.0.0.1 or a serial line "
        "and answers each line with ACK or as scripted."};
    app.name("device-sim");
    app.set_version_flag("--version", "device-sim " DEVICE_SIM_VERSION);
    app.footer(ExitCodesHelp());
    app.failure_message([](const CLI::App *, const CLI::Error &error) {
        return "device-sim: " + std::string(error.what()) + "\nRun with --help for more information.\n";
    });

    std::uint16_t port = 0;
    std::filesystem::path portFile;
    std::filesystem::path goodsPath;
    std::filesystem::path rawPath;
    std::string scriptText;
    std::filesystem::path scriptPath;
    bool once = false;
    double timeoutSeconds = 60.0;
    double sendTimeoutSeconds = 5.0;
    std::filesystem::path ttyPath;
    // Zero stands for "not given" and is passed to the serial line as nullopt.
    unsigned baud = 0;
    unsigned answerDelayMs = 0;

    constexpr double LeastSeconds = 0.01;
    constexpr double MostSeconds = 86400.0;
    const CLI::Validator notEmpty(
        [](const std::string &text) { return text.empty() ? std::string("the path is empty") : std::string(); }, "");

    CLI::Option *portOption =
        AddNumber(
            app, "--port", [&port](const std::string &text) { port = devicesim::WholeNumber(text, 0, 65535); },
            "TCP port on 127.0.0.1, 0 to 65535; 0 lets the system choose")
            ->type_name("UINT")
            ->default_str("0");
    CLI::Option *portFileOption =
        app.add_option("--port-file", portFile, "write the port listened on to this file")->check(notEmpty);
    CLI::Option *ttyOption =
        app.add_option("--tty", ttyPath, "serve a serial line instead: a tty such as /dev/ttyUSB0 or a pty's end")
            ->check(notEmpty)
            ->excludes(portOption)
            ->excludes(portFileOption);
    AddNumber(
        app, "--baud", [&baud](const std::string &text) { baud = BaudOf(text); },
        "set the line to this speed; a pseudo-terminal is also paced at it, 10 bits a byte")
        ->type_name("UINT")
        ->needs(ttyOption);
    AddNumber(
        app, "--answer-delay",
        [&answerDelayMs](const std::string &text) {
            answerDelayMs = static_cast<unsigned>(devicesim::WholeNumber(text, 0, 3'600'000));
        },
        "milliseconds the device takes to store a record before it answers (0 to 3600000)")
        ->type_name("UINT")
        ->default_str("0");
    app.add_option("--out", goodsPath, "goods list, UTF-8, one accepted record a line: description TAB text")
        ->check(notEmpty);
    app.add_option("--raw", rawPath, "every byte taken in, as received (default: the --out path + .raw)")
        ->check(notEmpty);
    CLI::Option *scriptOption =
        app.add_option("--script", scriptText,
                       "answers to the records in order, e.g. ack,nak*2,stray,byte:0x41,silent,drop; "
                       "later records get ACK");
    app.add_option("--script-file", scriptPath, "the answers as for --script, read from this file")
        ->check(notEmpty)
        ->excludes(scriptOption);
    app.add_flag("--once", once, "stop once the first client closes its connection, or the line goes at its far end");
    AddNumber(
        app, "--timeout",
        [&timeoutSeconds](const std::string &text) {
            timeoutSeconds = devicesim::DecimalNumber(text, LeastSeconds, MostSeconds);
        },
        "stop after this many seconds in any case (0.01 to 86400)")
        ->type_name("SECONDS")
        ->default_str("60");
    AddNumber(
        app, "--send-timeout",
        [&sendTimeoutSeconds](const std::string &text) {
            sendTimeoutSeconds = devicesim::DecimalNumber(text, LeastSeconds, MostSeconds);
        },
        "drop a client, or close and reopen the line, when an answer cannot go out for this many "
        "seconds (the far end does not read; 0.01 to 86400)")
        ->type_name("SECONDS")
        ->default_str("5");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // app.exit prints the help, version or error text and returns 0 for the first two. The
        // library's various nonzero codes are all folded into 2, as the help footer promises.
        return app.exit(error) == 0 ? ExitStopped : ExitBadCommandLine;
    }
    // The suffix is appended to the whole name and replaces no extension: goods.txt gives
    // goods.txt.raw. Without --out or --raw both paths stay empty and no file is written.
    if (rawPath.empty() && !goodsPath.empty()) {
        rawPath = goodsPath;
        rawPath += ".raw";
    }

    // From here the time limit and the stop signals hold, whatever the
    // device waits on: its link, a file, stdout or stderr nobody reads.
    const devicesim::RunEnd end(MillisecondsOf(timeoutSeconds));
    const StopSignals signals(end);
    devicesim::Output errors(STDERR_FILENO, "stderr", end);

    devicesim::DeviceOptions device;
    device.once = once;
    device.sendLimit = MillisecondsOf(sendTimeoutSeconds);
    device.answerDelay = std::chrono::milliseconds(answerDelayMs);
    // The script has a try block of its own because its faults count as a wrong command line. It
    // is read before the journal opens, so a bad script leaves existing output files unemptied.
    try {
        device.script =
            scriptPath.empty() ? devicesim::AnswerScript::Parse(scriptText) : devicesim::ReadScriptFile(scriptPath);
    } catch (const devicesim::ScriptError &error) {
        Complain(errors, error.what());
        return ExitBadCommandLine;
    }

    try {
        devicesim::Output standardOutput(STDOUT_FILENO, "stdout", end);
        devicesim::OutputStreamBuffer displayBuffer(standardOutput);
        std::ostream display(&displayBuffer);
        // Stream insertions normally swallow exceptions from the buffer and only set badbit. With
        // this mask the OutputError is rethrown, so a display that cannot be written ends the run
        // with exit code 1.
        display.exceptions(std::ios::badbit);
        devicesim::Journal journal(display, goodsPath, rawPath, end);
        devicesim::StopReason reason;
        if (!ttyPath.empty()) {
            devicesim::SerialLine line({ttyPath, baud == 0 ? std::nullopt : std::optional(baud), std::move(device)},
                                       journal, end);
            reason = line.Run();
        } else {
            devicesim::Server server({port, std::move(device)}, journal, end);
            // The server exists by now, so Port() can report the port the system chose when 0 was
            // asked for. Run comes after, so the file is in place before the device starts
            // serving.
            if (!portFile.empty()) WritePortFile(portFile, server.Port());
            reason = server.Run();
        }
        // Goes out even though the run may have ended, because Output::Write still accepts what
        // the descriptor can take at once.
        display << "stopping: " << devicesim::Describe(reason) << std::endl;
        return ExitStopped;
    } catch (const std::exception &error) {
        Complain(errors, error.what());
        return ExitFailed;
    }
}
