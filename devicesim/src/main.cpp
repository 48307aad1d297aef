#include "answer_script.hpp"
#include "journal.hpp"
#include "script_file.hpp"
#include "serial_line.hpp"
#include "server.hpp"
#include "tty.hpp"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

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
    {ExitFailed, "could not start or go on: the port or the line cannot be had, a file cannot be opened or "
                 "written"},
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

const devicesim::Device* g_device = nullptr;

extern "C" void on_stop_signal(int)
{
    if (g_device) {
        g_device->request_stop();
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

// Written whole under a temporary name and renamed, so a script polling for
// the file never reads half a number.
void write_port_file(const std::filesystem::path& path, std::uint16_t port)
{
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << port << '\n';
        out.flush();
        if (!out) {
            throw std::runtime_error("cannot write the port file " + partial.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        throw std::runtime_error("cannot write the port file " + path.string() + ": " + error.message());
    }
}

std::chrono::milliseconds milliseconds_of(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Stop signals reach the device while this lives: before a script can learn
// of the device (its port file), until the device is gone.
class StopSignals {
public:
    explicit StopSignals(const devicesim::Device& device)
    {
        g_device = &device;
        install_stop_signals();
    }
    ~StopSignals() { g_device = nullptr; }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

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

    CLI::Option* port_option =
        app.add_option("--port", port, "TCP port on 127.0.0.1; 0 lets the system choose")->capture_default_str();
    CLI::Option* port_file_option = app.add_option("--port-file", port_file, "write the port listened on to this file");
    CLI::Option* tty_option =
        app.add_option("--tty", tty_path, "serve a serial line instead: a tty such as /dev/ttyUSB0 or a pty's end")
            ->excludes(port_option)
            ->excludes(port_file_option);
    app.add_option("--baud", baud,
                   "set the line to this speed; a pseudo-terminal is also paced at it, 10 bits a byte")
        ->needs(tty_option)
        ->check(CLI::IsMember(devicesim::line_speeds()));
    app.add_option("--answer-delay", answer_delay_ms,
                   "milliseconds the device takes to store a record before it answers")
        ->check(CLI::Range(0u, 3'600'000u))
        ->capture_default_str();
    app.add_option("--out", goods_path, "goods list, UTF-8, one accepted record a line: description TAB text");
    app.add_option("--raw", raw_path, "every byte taken in, as received (default: the --out path + .raw)");
    CLI::Option* script_option =
        app.add_option("--script", script_text,
                       "answers to the records in order, e.g. ack,nak*2,stray,byte:0x41,silent,drop; "
                       "later records get ACK");
    app.add_option("--script-file", script_path, "the answers as for --script, read from this file")
        ->excludes(script_option);
    app.add_flag("--once", once, "stop once the first client closes its connection, or the line goes at its far end");
    app.add_option("--timeout", timeout_seconds, "stop after this many seconds in any case")
        ->check(CLI::Range(0.01, 86400.0))
        ->capture_default_str();
    app.add_option("--send-timeout", send_timeout_seconds,
                   "drop a client, or close and reopen the line, when an answer cannot go out for this many "
                   "seconds (the far end does not read)")
        ->check(CLI::Range(0.01, 86400.0))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? ExitStopped : ExitBadCommandLine;
    }
    if (raw_path.empty() && !goods_path.empty()) {
        raw_path = goods_path;
        raw_path += ".raw";
    }

    devicesim::DeviceOptions device;
    device.once = once;
    device.time_limit = milliseconds_of(timeout_seconds);
    device.send_limit = milliseconds_of(send_timeout_seconds);
    device.answer_delay = std::chrono::milliseconds(answer_delay_ms);
    try {
        device.script = script_path.empty() ? devicesim::AnswerScript::parse(script_text)
                                            : devicesim::read_script_file(script_path);
    } catch (const devicesim::ScriptError& error) {
        std::cerr << "device-sim: " << error.what() << std::endl;
        return ExitBadCommandLine;
    }

    try {
        devicesim::Journal journal(std::cout, goods_path, raw_path);
        devicesim::StopReason reason;
        if (!tty_path.empty()) {
            devicesim::SerialLine line(
                {tty_path, baud == 0 ? std::nullopt : std::optional(baud), std::move(device)}, journal);
            const StopSignals signals(line.device());
            reason = line.run();
        } else {
            devicesim::Server server({port, std::move(device)}, journal);
            const StopSignals signals(server.device());
            if (!port_file.empty()) {
                write_port_file(port_file, server.port());
            }
            reason = server.run();
        }
        std::cout << "stopping: " << devicesim::describe(reason) << std::endl;
        return ExitStopped;
    } catch (const std::exception& error) {
        std::cerr << "device-sim: " << error.what() << std::endl;
        return ExitFailed;
    }
}
