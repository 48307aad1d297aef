// tarvik-sim: hosts the plug-in the way the host program does, on the
// simulated host, from a scenario folder, and shows what the plug-in did
// and what went to the collective device.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/host_records.h"
#include "simhost/simhost.h"
#include "simulator/command_seen.h"
#include "simulator/exit_codes.h"
#include "simulator/param_check.h"
#include "simulator/plugin_file.h"
#include "simulator/run_state.h"
#include "simulator/serial_device.h"
#include "simulator/socket_device.h"
#include "simulator/stop.h"
#include "simulator/summary.h"
#include "simulator/system_error.h"
#include "simulator/text.h"
#include "simulator/trace.h"
#include "simulator/wide_text.h"
#include "simulator/wine_workarounds.h"

namespace {

// Every host call as it comes in: into the trace and the host's record of
// the command; the boxes answered.
void ObserveCall(void *context, const SimCall *call) {
    RunState &run = *static_cast<RunState *>(context);
    TraceHostCall(*call);
    SeeCall(run.seen, *call);
    switch (call->ordinal) {
    case 52355:
        // A host that refuses the link: the device is not asked, and the
        // plug-in ends the transfer as at any link that does not open.
        if (!run.seen.paramRefused.empty()) {
            SimQueueAnswer(52355, 1);
            TraceProblem("link: not opened, the register's Param refused");
        }
        break;
    case 52028: SimQueueAnswer(52028, AnswerHostBox(run.questions, *call)); break;
    case SimMessageBoxCall: SimQueueAnswer(SimMessageBoxCall, AnswerSystemBox(run.questions, *call)); break;
    case 52030: SummaryMessage(ShowMazovia(call->text[0])); [[fallthrough]];
    case 52023:
    case 52029: ShowHostMessage(run.questions, *call); break;
    default: break;
    }
}

// The register's Param as the settings store read it, checked as the read
// answers: a fault refuses the link that follows (ObserveCall), or with
// --unchecked-param is told and lets it be.
void CheckParamRead(RunState &run) {
    const SimSettingsRead &read = *SimLatestRead();
    if (std::strcmp(read.key, ParamKey) != 0) return;
    std::string fault = ParamReadFault(read);
    if (fault.empty()) return;
    if (run.paramUnchecked) {
        TraceProblem("remark: " + fault + " (--unchecked-param: the link is opened as the read left it)");
        return;
    }
    run.seen.paramRefused = fault;
    Complain(fault + "; refused before the link opened: nothing is sent (--unchecked-param runs it as it is)");
}

// Every answer of the host's that tells the command's way, as it goes back.
void ObserveAnswer(void *context, int32_t ordinal, int32_t answer) {
    RunState &run = *static_cast<RunState *>(context);
    if (ordinal == 52224) CheckParamRead(run);
    if (SeeAnswer(run.seen, ordinal, answer)) SummaryContinueAnswered(static_cast<int16_t>(answer));
}

// The register table's records, read from records.csv as the cursor walks
// them; none once the run is stopping.
bool FetchRecord(void *context, int32_t index, const char **description, const char **text) {
    RunState &run = *static_cast<RunState *>(context);
    RecordWalk &walk = run.walk;
    if (StopRequested()) return false;
    try {
        if (!walk.file || index < walk.next - 1) {
            walk.file.reset();
            walk.file.emplace(run.scenario.recordsFile);
            walk.next = 0;
        }
        for (; walk.next <= index; ++walk.next)
            if (!walk.file->Next()) return false;
    } catch (const ScenarioError &error) {
        TraceProblem(std::string("records: cannot be read again: ") + error.what());
        run.seen.tableUnreadable = true;
        return false;
    }
    *description = walk.file->description.c_str();
    *text = walk.file->text.c_str();
    TraceRecordFetched(walk.file->file.line);
    return true;
}

std::string Hex32(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// The command line as typed, in UTF-8: the narrow one would have gone
// through the ANSI code page and lost what it cannot hold.
std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(length > 0 ? length - 1 : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), length, nullptr, nullptr);
        arguments.push_back(utf8);
    }
    LocalFree(wide);
    return arguments;
}

// A TCP port as a person writes it: decimal digits, 1 to 65535, handed on
// without leading zeros.
CLI::Validator PortNumber() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            bool digits = !text.empty() &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits) return Excerpt(text) + " is not a number (a port is 1 to 65535)";
            std::size_t first = text.find_first_not_of('0');
            bool within = first != std::string::npos && text.size() - first <= 5 && std::stol(text.substr(first)) <= 65535;
            if (!within) return Excerpt(text) + " is outside 1 to 65535";
            // CLI11 would read a leading 0 as octal.
            text.erase(0, first);
            return "";
        },
        "1 to 65535");
}

// CLI11's message on a bad command line, with the program's name.
std::string CommandLineError(const CLI::App *app, const CLI::Error &error) {
    return "tarvik-sim: " + CLI::FailureMessage::simple(app, error);
}

std::string ExitCodesHelp() {
    std::string help = "Exit codes:\n";
    for (const ExitMeaning &exit : ExitMeanings) help += "  " + std::to_string(exit.code) + "  " + exit.meaning + "\n";
    return help;
}

// What the command line asks for.
struct CommandLine {
    std::string folder, pluginNamed;
    std::optional<uint16_t> port;  // in place of the scenario's
    bool serial = false;
    bool paramUnchecked = false;  // --unchecked-param
    Answerer answerer = Answerer::Scenario;
};

// The command line read, and the trace file opened; nothing, with the
// program's exit code in exit, when the run goes no further (a bad command
// line, --help, --version).
std::optional<CommandLine> ParseCommandLine(int &exit) {
    CLI::App app{"Hosts kvx_manager.dll on the simulated host TARVIK.dll, as the host program does: attaches it, "
                 "gives the scenario's commands on the register table, detaches it. The link goes to the "
                 "collective device over TCP on loopback (device-sim), or over the serial port that the register's "
                 "Param names. The trace names the plug-in's file, its version and SHA-256, and ends with a summary "
                 "of what happened to the records."};
    app.name("tarvik-sim");
    app.set_version_flag("--version", "tarvik-sim " TARVIK_SIM_VERSION);
    app.footer(ExitCodesHelp());
    // Paths under Wine are often Unix ones, "/tmp/...", not options.
    app.allow_windows_style_options(false);
    CommandLine line;
    std::string traceFile;
    uint16_t port = 0;
    bool interactive = false, windows = false;
    app.add_option("scenario", line.folder, "the scenario folder (scenario.toml, settings.ini, records.csv)")
        ->required();
    app.add_option("--plugin", line.pluginNamed,
                   "the plug-in to load, in place of the build's kvx_manager.dll beside tarvik-sim.exe")
        ->type_name("PATH");
    app.add_flag("-v,--verbose", TraceVerbose, "show every host service call the plug-in makes");
    app.add_flag("-q,--quiet", TraceQuiet,
                 "show only the plug-in's file, problems, questions put to the person, the result lines and the "
                 "summary");
    app.add_option("--trace", traceFile, "also write the whole trace (as without -q) to this file")
        ->type_name("FILE");
    app.add_flag("-i,--interactive", interactive,
                 "ask the host's questions on the console instead of the scenario (t/tak/y/yes, n/nie/no, o/other "
                 "or a number, in capitals or not)");
    app.add_flag("-w,--windows", windows, "ask the host's questions in real message boxes (needs a display)")
        ->excludes("--interactive");
    app.failure_message(CommandLineError);
    CLI::Option *portOption =
        app.add_option("--port", port, "the device's TCP port, in place of the scenario's")->transform(PortNumber());
    app.add_flag("--serial", line.serial,
                 "the link over the serial port that the register's Param names, as [device] link = \"serial\"")
        ->excludes(portOption);
    app.add_flag("--unchecked-param", line.paramUnchecked,
                 "go on with a register's Param that the host's read did not fill whole, or whose port or speed "
                 "the serial road would refuse: told as a remark, where else the run is refused (exit code 2) "
                 "before the link opens");
    std::vector<std::string> arguments = Arguments();
    std::vector<const char *> argv;
    for (const std::string &argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError &error) {
        exit = app.exit(error) == 0 ? ExitDone : ExitBadInput;
        return std::nullopt;
    }
    if (app.count("--port")) line.port = port;
    line.answerer = windows ? Answerer::Windows : interactive ? Answerer::Console : Answerer::Scenario;

    if (app.count("--trace")) {
        std::string failed = TraceToFile(traceFile);
        if (!failed.empty()) {
            Complain("--trace: " + failed);
            exit = ExitBadInput;
            return std::nullopt;
        }
    }
    return line;
}

// The scenario folder read and checked, and shown; nothing when it cannot
// be run.
std::optional<Scenario> LoadScenarioNamed(const CommandLine &line) {
    Scenario scenario;
    try {
        scenario = LoadScenario(std::filesystem::path(reinterpret_cast<const char8_t *>(line.folder.c_str())));
    } catch (const ScenarioError &error) {
        Complain(error.what());
        OutAlways("result: nothing ran, the scenario cannot be run\n");
        return std::nullopt;
    }
    if (line.serial) scenario.link = LinkRoad::Serial;
    Out("scenario %s: %d records, host capabilities %s, build date %s, table version %d\n", line.folder.c_str(),
        static_cast<int>(scenario.records.count), Hex32(static_cast<int32_t>(scenario.capabilities)).c_str(),
        scenario.buildDate.c_str(), scenario.tableVersion);
    for (const std::string &remark : scenario.remarks) OutAlways("remark: %s\n", remark.c_str());
    if (GetACP() != 1250)
        OutAlways("remark: Windows runs with code page %u here, the host's users with 1250: the system's box shows "
            "Polish letters wrong (Wine takes it from LC_ALL=pl_PL.UTF-8, as scripts/wine-run.sh sets it)\n",
            GetACP());
    return scenario;
}

// The simulated host as the scenario has it, its callbacks lent the run.
void SetUpHost(RunState &run, const CommandLine &line) {
    const Scenario &scenario = run.scenario;
    SimHostScript &script = *SimScript();
    // The trace shows each call as it happens; nothing is kept.
    script.recordCalls = false;
    // The host offers its own MessageBoxA, so that the system's box is seen,
    // answered and traced like the host's.
    script.replacesMessageBox = true;
    script.capabilityFlags = scenario.capabilities;
    std::snprintf(script.buildDate, sizeof script.buildDate, "%s", scenario.buildDate.c_str());
    script.registerNumber = scenario.registerNumber;
    std::memcpy(SimRegisterDescriptor() + TableVersionOffset, &scenario.tableVersion, sizeof scenario.tableVersion);
    for (const SettingEntry &entry : scenario.settings)
        SimSetSetting(entry.section.c_str(), entry.key.c_str(), entry.text.c_str());
    SimRecordSource source{&run, scenario.records.longestDescription, FetchRecord};
    SimSetRecordSource(&source);
    *SimTableState() = scenario.count.value_or(scenario.records.count);
    SimDevice device =
        scenario.link == LinkRoad::Serial
            ? SerialDevice(scenario.framing, scenario.timeUnitMs, run.link)
            : SocketDevice(scenario.address, line.port.value_or(scenario.port), scenario.timeUnitMs, run.link);
    SimSetDevice(&device);
    SimSetCallObserver(ObserveCall, &run);
    SimSetAnswerObserver(ObserveAnswer, &run);
}

struct Plugin {
    HMODULE module;
    PluginEntryFunction entry;
};

// The plug-in's file named and loaded; nothing when there is none to load.
std::optional<Plugin> LoadPlugin(const CommandLine &line) {
    // The file as it is before the loader takes it, by its full path, so
    // that the loader takes that very file, and looks for the plug-in's own
    // imports beside it first.
    std::wstring pluginPath = PluginPath(line.pluginNamed);
    std::string unreadable;
    std::string sha256 = FileSha256(pluginPath, unreadable);
    if (sha256.empty()) {
        Complain("cannot load " + Utf8(pluginPath) + ": " + unreadable);
        OutAlways("result: nothing ran, no plug-in\n");
        return std::nullopt;
    }
    OutAlways("plugin: %s, %s, SHA-256 %s\n", Utf8(pluginPath).c_str(), PluginVersion(pluginPath).c_str(),
              sha256.c_str());
    HMODULE module = LoadLibraryExW(pluginPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        Complain("cannot load " + Utf8(pluginPath) + ": " + SystemErrorText(GetLastError()));
        OutAlways("result: nothing ran, no plug-in\n");
        return std::nullopt;
    }
    auto entry = reinterpret_cast<PluginEntryFunction>(
        reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(PluginEntryOrdinal))));
    if (entry == nullptr) {
        Complain(Utf8(pluginPath) + " has no export 30001: it is not the plug-in");
        OutAlways("result: nothing ran, no plug-in\n");
        FreeLibrary(module);
        return std::nullopt;
    }
    return Plugin{module, entry};
}

// The attach; false (and the plug-in let go) when the plug-in refused it.
bool Attach(const Plugin &plugin) {
    char title[64] = {};
    Out("attach:\n");
    int32_t attached = plugin.entry(SimHostQuery, title);
    Out("  title \"%s\"\n", ShowMazovia(title).c_str());
    if (attached != 0) {
        OutAlways("  -> %d: the plug-in refused to load\n", static_cast<int>(attached));
        OutAlways("result: attach refused\n");
        FreeLibrary(plugin.module);
        return false;
    }
    Out("  -> 0: attached\n");
    return true;
}

// One command on the register table, through the handler the descriptor
// holds; its exit code: done, incomplete, or the register's Param refused.
Exit GiveCommand(RunState &run, int32_t command) {
    const Scenario &scenario = run.scenario;
    int32_t count = *SimTableState();
    int32_t expected = std::max<int32_t>(0, std::min<int32_t>(count, scenario.records.count));
    Out("command %s on tabkasa_wys (context %d, count %d, %d records):\n", Hex32(command).c_str(), scenario.context,
        static_cast<int>(count), static_cast<int>(scenario.records.count));
    TraceTransferStart(expected);
    SummaryCommandStart(command, count, scenario.records.count);
    run.seen = CommandBegins(command, count, scenario.records.count);
    run.link = LinkState{};
    TableHandler handler;
    std::memcpy(&handler, SimRegisterDescriptor() + TableHandlerOffset, sizeof handler);
    int32_t result = handler(command, scenario.context, SimTableState(), 0, 0, 0, 0, 0, 0, 0, 0);
    TraceTransferEnd();
    CommandEnd end = ReadEnd(run.seen, run.link, StopRequested());
    SummaryCommandEnd(run.link, end.stop, end.end, TraceRecordNamed());
    Out("  -> %d%s\n", static_cast<int>(result),
        run.seen.hostHandler ? ", the host's own handler's answer" : ", the plug-in's answer");
    OutAlways("result: %s\n", end.row.c_str());
    if (!run.seen.paramRefused.empty()) return ExitBadInput;
    return end.complete ? ExitDone : ExitIncomplete;
}

// The scenario's commands, in order, until the run's stop; the run's exit code.
int GiveCommands(RunState &run) {
    int exit = ExitDone;
    bool interruptionShown = false;
    for (int32_t command : run.scenario.commands) {
        if (StopRequested()) {
            SummaryCommandNotRun(command);
            continue;
        }
        // A refused Param stands over a transfer that did not go through.
        Exit given = GiveCommand(run, command);
        if (given != ExitDone && exit != ExitBadInput) exit = given;
        interruptionShown = StopRequested();
    }
    if (!StopRequested()) return exit;
    if (!interruptionShown) OutAlways("result: interrupted (Ctrl-C, SIGINT or SIGTERM) between commands\n");
    return ExitInterrupted;
}

void Detach(const Plugin &plugin) {
    Out("detach:\n");
    int32_t detached = plugin.entry(nullptr, nullptr);
    Out("  -> %d\n", static_cast<int>(detached));
    FreeLibrary(plugin.module);
}

void Report(int exit) {
    Out("%s\n", exit == ExitDone          ? "done"
                : exit == ExitInterrupted ? "done, but the run was interrupted"
                : exit == ExitBadInput    ? "done, but the register's Param was refused: nothing sent"
                                          : "done, but a transfer did not go through");
    ShowSummary();
    std::fflush(stdout);
}

// A trace file that lost its end fails a run that went through, with a
// code of its own; another end's code stands.
int WithTheTraceKept(int exit) {
    if (TraceFileFault().empty()) return exit;
    Complain("--trace: " + TraceFileFault());
    return exit == ExitDone ? ExitTraceLost : exit;
}

// The run from the command line on; its exit code.
int Run() {
    int exit = ExitDone;
    std::optional<CommandLine> line = ParseCommandLine(exit);
    if (!line) return exit;
    std::optional<Scenario> scenario = LoadScenarioNamed(*line);
    if (!scenario) return ExitBadInput;
    RunState run{*scenario, Questions{line->answerer, scenario->answers, scenario->answerThen}, RecordWalk{}, CommandSeen{}};
    run.paramUnchecked = line->paramUnchecked;
    SetUpHost(run, *line);
    // A stop asked for before the plug-in is loaded: none of its code runs.
    if (StopRequested()) {
        for (int32_t command : run.scenario.commands) SummaryCommandNotRun(command);
        OutAlways("result: interrupted (Ctrl-C, SIGINT or SIGTERM) before the plug-in was loaded\n");
        Report(ExitInterrupted);
        return ExitInterrupted;
    }
    std::optional<Plugin> plugin = LoadPlugin(*line);
    if (!plugin) return ExitBadInput;
    if (!Attach(*plugin)) return ExitRefused;
    exit = GiveCommands(run);
    Detach(*plugin);
    Report(exit);
    return exit;
}

}  // namespace

int main() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // Line feeds go out as they are, not as CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    WatchForStop([](const std::string &why) {
        OutAlways("\nresult: crashed: %s\n", why.c_str());
        std::fflush(stdout);
    });
    TellStarterReady();
    int exit = WithTheTraceKept(Run());
    // Every way out of the run comes here, to end the run's threads before
    // the process ends.
    EndConsoleReader();
    EndWatchForStop();
    return exit;
}
