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

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

enum ExitCode {
    ExitStopped = 0,         // a normal end, and --help, --version
    ExitFailed = 1,          // could not start or go on
    ExitBadCommandLine = 2,  // nothing ran
};

struct ExitCodeMeaning {
    ExitCode code;
    const char* meaning;
};

constexpr ExitCodeMeaning kExitCodes[] = {
    {ExitStopped, "a normal end: --once done, the time limit reached or a stop signal (stdout's last line says which)"},
    {ExitFailed, "could not start or go on: the port or the line cannot be had, a file or stdout cannot be "
                 "opened or written (also nobody reading it by the time limit or a stop signal)"},
    {ExitBadCommandLine, "a wrong command line or answer script (the item named, with file and line for "
                         "--script-file): nothing ran"},
};

std::string exit_codes_help()
{
    std::string text = "Exit codes:\n";
    for (const ExitCodeMeaning& row : kExitCodes) {
        text += "  " + std::to_string(row.code) + "  " + row.meaning + "\n";
    }
    return text;
}

const devicesim::RunEnd* g_run_end = nullptr;

extern "C" void on_stop_signal(int)
{
    if (g_run_end) {
        g_run_end->request_stop();
    }
}

void install_stop_signals()
{
    struct sigaction action{};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A watcher's pipe closing (device-sim | head) must not end the device.
    std::signal(SIGPIPE, SIG_IGN);
}

// Written whole under a name of its own beside it and renamed, so a script
// polling for the file never reads half a number; the aside is never left
// behind.
void write_port_file(const std::filesystem::path& path, std::uint16_t port)
{
    const std::string cannot = "cannot write the port file " + path.string() + ": ";
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        throw std::runtime_error(cannot + "it is a directory");
    }
    std::string aside = path.string() + ".XXXXXX";
    devicesim::UniqueFd file(::mkostemp(aside.data(), O_CLOEXEC));
    if (!file) {
        throw std::runtime_error(cannot + std::strerror(errno));
    }
    const std::string text = std::to_string(port) + "\n";
    int error = 0;
    errno = 0;
    if (::fchmod(file.get(), 0644) != 0 ||
        ::write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        error = errno != 0 ? errno : EIO;
    }
    file.reset();
    if (error == 0 && ::rename(aside.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(aside.c_str());
        throw std::runtime_error(cannot + std::strerror(error));
    }
}

std::chrono::milliseconds milliseconds_of(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Stop signals end the run while this lives: from before the device opens
// anything until it is gone.
class StopSignals {
public:
    explicit StopSignals(const devicesim::RunEnd& end)
    {
        g_run_end = &end;
        install_stop_signals();
    }
    ~StopSignals() { g_run_end = nullptr; }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// An option whose value is a number, read strictly by `read`; its fault is
// the option's.
CLI::Option* add_number(CLI::App& app, const std::string& name, std::function<void(const std::string&)> read,
                        const std::string& description)
{
    return app.add_option_function<std::string>(
        name,
        [name, read](const std::string& text) {
            try {
                read(text);
            } catch (const devicesim::NumberError& error) {
                throw CLI::ValidationError(name, error.what());
            }
        },
        description);
}

unsigned line_speed(const std::string& text)
{
    const std::vector<unsigned> speeds = devicesim::line_speeds();
    const std::uint64_t baud = devicesim::whole_number(text, 0, speeds.back());
    if (std::find(speeds.begin(), speeds.end(), baud) == speeds.end()) {
        std::string listed;
        for (const unsigned speed : speeds) {
            listed += (listed.empty() ? "" : ", ") + std::to_string(speed);
        }
        throw devicesim::NumberError(text + " is not a speed a line can be set to (" + listed + ")");
    }
    return static_cast<unsigned>(baud);
}

// A message that cannot go out (stderr nobody reads past the run's end) is
// not given.
void complain(devicesim::Output& errors, const std::string& message)
{
    try {
        errors.write("device-sim: " + message + "\n");
    } catch (const devicesim::OutputError&) {
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Collective-device simulator: takes goods records over TCP on 127.0.0.1 or a serial line "
                 "and answers each line with ACK or as scripted."};
    app.name("device-sim");
    app.set_version_flag("--version", "device-sim " DEVICE_SIM_VERSION);
    app.footer(exit_codes_help());
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "device-sim: " + std::string(error.what()) + "\nRun with --help for more information.\n";
    });

    std::uint16_t port = 0;
    std::filesystem::path port_file;
    std::filesystem::path goods_path;
    std::filesystem::path raw_path;
    std::string script_text;
    std::filesystem::path script_path;
    bool once = false;
    double timeout_seconds = 60.0;
    double send_timeout_seconds = 5.0;
    std::filesystem::path tty_path;
    unsigned baud = 0;
    unsigned answer_delay_ms = 0;

    constexpr double kLeastSeconds = 0.01;
    constexpr double kMostSeconds = 86400.0;
    const CLI::Validator a_path(
        [](const std::string& text) { return text.empty() ? std::string("the path is empty") : std::string(); }, "");

    CLI::Option* port_option =
        add_number(
            app, "--port", [&port](const std::string& text) { port = devicesim::whole_number(text, 0, 65535); },
            "TCP port on 127.0.0.1, 0 to 65535; 0 lets the system choose")
            ->type_name("UINT")
            ->default_str("0");
    CLI::Option* port_file_option =
        app.add_option("--port-file", port_file, "write the port listened on to this file")->check(a_path);
    CLI::Option* tty_option =
        app.add_option("--tty", tty_path, "serve a serial line instead: a tty such as /dev/ttyUSB0 or a pty's end")
            ->check(a_path)
            ->excludes(port_option)
            ->excludes(port_file_option);
    add_number(
        app, "--baud", [&baud](const std::string& text) { baud = line_speed(text); },
        "set the line to this speed; a pseudo-terminal is also paced at it, 10 bits a byte")
        ->type_name("UINT")
        ->needs(tty_option);
    add_number(
        app, "--answer-delay",
        [&answer_delay_ms](const std::string& text) {
            answer_delay_ms = static_cast<unsigned>(devicesim::whole_number(text, 0, 3'600'000));
        },
        "milliseconds the device takes to store a record before it answers (0 to 3600000)")
        ->type_name("UINT")
        ->default_str("0");
    app.add_option("--out", goods_path, "goods list, UTF-8, one accepted record a line: description TAB text")
        ->check(a_path);
    app.add_option("--raw", raw_path, "every byte taken in, as received (default: the --out path + .raw)")
        ->check(a_path);
    CLI::Option* script_option =
        app.add_option("--script", script_text,
                       "answers to the records in order, e.g. ack,nak*2,stray,byte:0x41,silent,drop; "
                       "later records get ACK");
    app.add_option("--script-file", script_path, "the answers as for --script, read from this file")
        ->check(a_path)
        ->excludes(script_option);
    app.add_flag("--once", once, "stop once the first client closes its connection, or the line goes at its far end");
    add_number(
        app, "--timeout",
        [&timeout_seconds](const std::string& text) {
            timeout_seconds = devicesim::decimal_number(text, kLeastSeconds, kMostSeconds);
        },
        "stop after this many seconds in any case (0.01 to 86400)")
        ->type_name("SECONDS")
        ->default_str("60");
    add_number(
        app, "--send-timeout",
        [&send_timeout_seconds](const std::string& text) {
            send_timeout_seconds = devicesim::decimal_number(text, kLeastSeconds, kMostSeconds);
        },
        "drop a client, or close and reopen the line, when an answer cannot go out for this many "
        "seconds (the far end does not read; 0.01 to 86400)")
        ->type_name("SECONDS")
        ->default_str("5");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? ExitStopped : ExitBadCommandLine;
    }
    if (raw_path.empty() && !goods_path.empty()) {
        raw_path = goods_path;
        raw_path += ".raw";
    }

    // From here the time limit and the stop signals hold, whatever the
    // device waits on: its link, a file, stdout or stderr nobody reads.
    const devicesim::RunEnd end(milliseconds_of(timeout_seconds));
    const StopSignals signals(end);
    devicesim::Output errors(STDERR_FILENO, "stderr", end);

    devicesim::DeviceOptions device;
    device.once = once;
    device.send_limit = milliseconds_of(send_timeout_seconds);
    device.answer_delay = std::chrono::milliseconds(answer_delay_ms);
    try {
        device.script = script_path.empty() ? devicesim::AnswerScript::parse(script_text)
                                            : devicesim::read_script_file(script_path);
    } catch (const devicesim::ScriptError& error) {
        complain(errors, error.what());
        return ExitBadCommandLine;
    }

    try {
        devicesim::Output standard_output(STDOUT_FILENO, "stdout", end);
        devicesim::OutputStreamBuffer display_buffer(standard_output);
        std::ostream display(&display_buffer);
        display.exceptions(std::ios::badbit);
        devicesim::Journal journal(display, goods_path, raw_path, end);
        devicesim::StopReason reason;
        if (!tty_path.empty()) {
            devicesim::SerialLine line(
                {tty_path, baud == 0 ? std::nullopt : std::optional(baud), std::move(device)}, journal, end);
            reason = line.run();
        } else {
            devicesim::Server server({port, std::move(device)}, journal, end);
            if (!port_file.empty()) {
                write_port_file(port_file, server.port());
            }
            reason = server.run();
        }
        display << "stopping: " << devicesim::describe(reason) << std::endl;
        return ExitStopped;
    } catch (const std::exception& error) {
        complain(errors, error.what());
        return ExitFailed;
    }
}
