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

#include "simhost/simhost.h"
#include "simulator/exit_codes.h"
#include "simulator/link_state.h"
#include "simulator/plugin_file.h"
#include "simulator/questions.h"
#include "simulator/records.h"
#include "simulator/scenario.h"
#include "simulator/serial_device.h"
#include "simulator/socket_device.h"
#include "simulator/stop.h"
#include "simulator/summary.h"
#include "simulator/system_error.h"
#include "simulator/text.h"
#include "simulator/wide_text.h"
#include "simulator/trace.h"

namespace {

const Scenario *Running;

// What the host saw of the command that runs.
struct CommandSeen {
    std::vector<int16_t> answers;  // of the host's boxes, in order
    // Of the boxes asked after a line's answer other than ACK, before the
    // next line: the continue questions. The other boxes of a transfer (a
    // missing service's report) answer no continue question.
    std::vector<int16_t> continueAnswers;
    bool walkStarted;              // 52229
    bool cursorMoved;              // 52279
    bool hostHandler;              // the host's own handler was called
    bool recordsUnread;            // records.csv could not be read again
};
CommandSeen Seen;

// Every host call as it happens: into the trace, and the boxes answered.
void ObserveCall(void *, const SimCall *call) {
    TraceHostCall(*call);
    switch (call->ordinal) {
    case 52028: {
        int16_t answer = AnswerHostBox(*call);
        Seen.answers.push_back(answer);
        if (Seen.walkStarted && Link().otherAnswers > static_cast<int32_t>(Seen.continueAnswers.size())) {
            Seen.continueAnswers.push_back(answer);
            SummaryContinueAnswered(answer);
        }
        SimQueueAnswer(52028, answer);
        break;
    }
    case SimMessageBoxCall: SimQueueAnswer(SimMessageBoxCall, AnswerSystemBox(*call)); break;
    case 52030: SummaryMessage(ShowMazovia(call->text[0])); [[fallthrough]];
    case 52023:
    case 52029: ShowHostMessage(*call); break;
    case 52229: Seen.walkStarted = true; break;
    case 52279: Seen.cursorMoved = true; break;
    case SimHostHandlerCall: Seen.hostHandler = true; break;
    default: break;
    }
}

// The register table's records, read from records.csv as the cursor walks
// them; none once the run is stopping.
std::optional<RecordFile> Walk;
int32_t WalkNext;

bool FetchRecord(void *, int32_t index, const char **description, const char **text) {
    if (StopRequested()) return false;
    try {
        if (!Walk || index < WalkNext - 1) {
            Walk.reset();
            Walk.emplace(Running->recordsFile);
            WalkNext = 0;
        }
        for (; WalkNext <= index; ++WalkNext)
            if (!Walk->Next()) return false;
    } catch (const ScenarioError &error) {
        TraceProblem(std::string("records: cannot be read again: ") + error.what());
        Seen.recordsUnread = true;
        return false;
    }
    *description = Walk->description.c_str();
    *text = Walk->text.c_str();
    TraceRecordFetched(Walk->file.line);
    return true;
}

// Which way out of the handler the command took, whether that is a
// transfer that went through, and for the summary where it stopped.
struct Outcome {
    std::string row;
    bool complete;
    std::string stop = "";  // where the transfer stopped and why; "" when it ran to its end
    std::string end = "";   // how it ran to its end
};

Outcome ClassifyCommand(int32_t command, int32_t count, int32_t records) {
    const LinkState &link = Link();
    std::string sent = std::to_string(link.linesSent) + " sent, " + std::to_string(link.acknowledged) + " with ACK";
    // Bytes that answered no line: the device did not keep to one answer a
    // line, and no ACK can be trusted to be the answer it stands for.
    if (link.strayBytes > 0)
        sent += ", " + std::to_string(link.strayBytes) + (link.strayBytes == 1 ? " stray byte" : " stray bytes") +
                " dropped";
    bool allAcknowledged = link.acknowledged == link.linesSent && link.strayBytes == 0;
    // The record of the latest line sent, and the one that would have come next.
    auto at = [](const std::string &why) { return "at " + TraceRecordNamed() + ": " + why; };
    auto before = [&](const std::string &why) {
        return "before record " + std::to_string(link.linesSent + 1) + ": " + why;
    };
    bool unanswered = link.linesSent > link.acknowledged + link.otherAnswers;
    if (StopRequested())
        return {"interrupted (Ctrl-C, SIGINT or SIGTERM)" + std::string(Seen.walkStarted ? ": closed (" + sent + ")" : ": nothing sent"),
                false,
                unanswered ? at("no answer, the run was interrupted (Ctrl-C, SIGINT or SIGTERM)")
                           : before("the run was interrupted (Ctrl-C, SIGINT or SIGTERM)")};
    if (command != SendGoodsCommand) return {"a command other than 0x3F00: passed on to the host's handler", true};
    if (Seen.answers.empty()) return {"no question was asked", false, before("no question was asked")};
    int16_t send = Seen.answers.front();
    if (send == HostAnswerNo)
        return {"the send question answered no: nothing sent", true, before("the send question was answered no")};
    if (send != HostAnswerYes)
        return {"the send question answered neither yes nor no: passed on, nothing sent", true,
                before("the send question was answered neither yes nor no")};
    if (link.openFailed) return {"the link did not open: nothing sent", false, before("the link did not open")};
    if (!Seen.walkStarted)
        return {"the link opened, but the plug-in walked no table: nothing sent", false,
                before("the plug-in walked no table")};
    int16_t last = Seen.continueAnswers.empty() ? HostAnswerYes : Seen.continueAnswers.back();
    if (last == HostAnswerNo)
        return {"a byte other than ACK, the continue question answered no: closed (" + sent + ")", false,
                at("its answer was not ACK, and the continue question was answered no")};
    if (last != HostAnswerYes)
        return {"a byte other than ACK, the continue question answered neither yes nor no: closed, passed on (" +
                    sent + ")", false,
                at("its answer was not ACK, and the continue question was answered neither yes nor no")};
    if (link.timedOut || link.dropped)
        return {std::string("no byte received") + (link.dropped ? " (the connection was lost)" : " (time-out)") +
                    ": closed, passed on (" + sent + ")", false,
                at(link.dropped ? "the connection was lost awaiting its answer" : "no answer within the time-out")};
    if (link.sendFailed) return {"the send failed: closed, passed on (" + sent + ")", false, at("its send failed")};
    if (Seen.recordsUnread)
        return {"records.csv could not be read again: closed, passed on (" + sent + ")", false,
                before("records.csv could not be read again")};
    std::string unacknowledged = link.acknowledged == link.linesSent
                                     ? ""
                                     : ", " + std::to_string(link.linesSent - link.acknowledged) + " not acknowledged";
    if (count > 0 && !Seen.cursorMoved)
        return {"the record cursor did not start: closed, passed on", false, before("the record cursor did not start")};
    if (link.linesSent >= count)
        return {"the record index reached the count " + std::to_string(count) + ": closed, passed on (" + sent +
                    unacknowledged + ")", allAcknowledged, "", "the record index reached the count " + std::to_string(count)};
    return {"no further record after " + std::to_string(link.linesSent) + " of the count " + std::to_string(count) +
                ": closed, passed on (" + sent + unacknowledged + ")",
            allAcknowledged && link.linesSent == records, "",
            "the table ended after record " + std::to_string(link.linesSent) + " (the count is " +
                std::to_string(count) + ")"};
}

void SetUpHost(const Scenario &scenario, std::optional<uint16_t> port) {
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
    static SimRecordSource source;
    source = {nullptr, scenario.records.longestDescription, FetchRecord};
    SimSetRecordSource(&source);
    *SimTableState() = scenario.count.value_or(scenario.records.count);
    SimSetDevice(scenario.link == LinkRoad::Serial
                     ? SerialDevice(scenario.framing, scenario.timeUnitMs)
                     : SocketDevice(scenario.address, port.value_or(scenario.port), scenario.timeUnitMs));
    SimSetCallObserver(ObserveCall, nullptr);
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

// The run from the command line on; its exit code.
int Run() {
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
    std::string folder, pluginNamed, traceFile;
    uint16_t port = 0;
    bool interactive = false, windows = false, serial = false;
    app.add_option("scenario", folder, "the scenario folder (scenario.toml, settings.ini, records.csv)")->required();
    app.add_option("--plugin", pluginNamed,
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
    app.add_flag("--serial", serial,
                 "the link over the serial port that the register's Param names, as [device] link = \"serial\"")
        ->excludes(portOption);
    std::vector<std::string> arguments = Arguments();
    std::vector<const char *> argv;
    for (const std::string &argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError &error) {
        int code = app.exit(error);
        return code == 0 ? ExitDone : ExitBadInput;
    }

    if (app.count("--trace")) {
        std::string failed = TraceToFile(traceFile);
        if (!failed.empty()) {
            Complain("--trace: " + failed);
            return ExitBadInput;
        }
    }

    Scenario scenario;
    try {
        scenario = LoadScenario(std::filesystem::path(reinterpret_cast<const char8_t *>(folder.c_str())));
    } catch (const ScenarioError &error) {
        Complain(error.what());
        OutAlways("result: nothing ran, the scenario cannot be run\n");
        return ExitBadInput;
    }
    if (serial) scenario.link = LinkRoad::Serial;
    Running = &scenario;
    SetUpQuestions(scenario, windows ? Answerer::Windows : interactive ? Answerer::Console : Answerer::Scenario);
    SetUpHost(scenario, app.count("--port") ? std::optional<uint16_t>(port) : std::nullopt);
    Out("scenario %s: %d records, host capabilities %s, build date %s, table version %d\n", folder.c_str(),
        static_cast<int>(scenario.records.count), Hex32(static_cast<int32_t>(scenario.capabilities)).c_str(),
        scenario.buildDate.c_str(), scenario.tableVersion);
    for (const std::string &remark : scenario.remarks) OutAlways("remark: %s\n", remark.c_str());
    if (GetACP() != 1250)
        OutAlways("remark: Windows runs with code page %u here, the host's users with 1250: the system's box shows "
            "Polish letters wrong (Wine takes it from LC_ALL=pl_PL.UTF-8, as scripts/wine-run.sh sets it)\n",
            GetACP());

    // The file as it is before the loader takes it, by its full path, so
    // that the loader takes that very file, and looks for the plug-in's own
    // imports beside it first.
    std::wstring pluginPath = PluginPath(pluginNamed);
    std::string unreadable;
    std::string sha256 = FileSha256(pluginPath, unreadable);
    if (sha256.empty()) {
        Complain("cannot load " + Utf8(pluginPath) + ": " + unreadable);
        OutAlways("result: nothing ran, no plug-in\n");
        return ExitBadInput;
    }
    OutAlways("plugin: %s, %s, SHA-256 %s\n", Utf8(pluginPath).c_str(), PluginVersion(pluginPath).c_str(),
              sha256.c_str());
    HMODULE plugin = LoadLibraryExW(pluginPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (plugin == nullptr) {
        Complain("cannot load " + Utf8(pluginPath) + ": " + SystemErrorText(GetLastError()));
        OutAlways("result: nothing ran, no plug-in\n");
        return ExitBadInput;
    }
    auto entry = reinterpret_cast<PluginEntryFunction>(
        reinterpret_cast<void *>(GetProcAddress(plugin, MAKEINTRESOURCEA(PluginEntryOrdinal))));
    if (entry == nullptr) {
        Complain(Utf8(pluginPath) + " has no export 30001: it is not the plug-in");
        OutAlways("result: nothing ran, no plug-in\n");
        FreeLibrary(plugin);
        return ExitBadInput;
    }

    char title[64] = {};
    Out("attach:\n");
    int32_t attached = entry(SimHostQuery, title);
    Out("  title \"%s\"\n", ShowMazovia(title).c_str());
    if (attached != 0) {
        OutAlways("  -> %d: the plug-in refused to load\n", static_cast<int>(attached));
        OutAlways("result: attach refused\n");
        FreeLibrary(plugin);
        return ExitRefused;
    }
    Out("  -> 0: attached\n");

    int exit = ExitDone;
    bool interruptionShown = false;
    for (int32_t command : scenario.commands) {
        if (StopRequested()) {
            SummaryCommandNotRun(command);
            continue;
        }
        int32_t count = *SimTableState();
        int32_t expected = std::max<int32_t>(0, std::min<int32_t>(count, scenario.records.count));
        Out("command %s on tabkasa_wys (context %d, count %d, %d records):\n", Hex32(command).c_str(),
            scenario.context, static_cast<int>(count), static_cast<int>(scenario.records.count));
        TraceTransferStart(expected);
        SummaryCommandStart(command, count, scenario.records.count);
        Seen = CommandSeen{};
        Link() = LinkState{};
        TableHandler handler;
        std::memcpy(&handler, SimRegisterDescriptor() + TableHandlerOffset, sizeof handler);
        int32_t result = handler(command, scenario.context, SimTableState(), 0, 0, 0, 0, 0, 0, 0, 0);
        TraceTransferEnd();
        Outcome outcome = ClassifyCommand(command, count, scenario.records.count);
        SummaryCommandEnd(Link(), outcome.stop, outcome.end, TraceRecordNamed());
        Out("  -> %d%s\n", static_cast<int>(result),
            Seen.hostHandler ? ", the host's own handler's answer" : ", the plug-in's answer");
        OutAlways("result: %s\n", outcome.row.c_str());
        interruptionShown = StopRequested();
        if (!outcome.complete) exit = ExitIncomplete;
    }
    if (StopRequested()) {
        exit = ExitInterrupted;
        if (!interruptionShown) OutAlways("result: interrupted (Ctrl-C, SIGINT or SIGTERM) between commands\n");
    }

    Out("detach:\n");
    int32_t detached = entry(nullptr, nullptr);
    Out("  -> %d\n", static_cast<int>(detached));
    FreeLibrary(plugin);
    Out("%s\n", exit == ExitDone          ? "done"
                : exit == ExitInterrupted ? "done, but the run was interrupted"
                                          : "done, but a transfer did not go through");
    ShowSummary();
    std::fflush(stdout);
    if (!TraceFileFault().empty()) Complain("--trace: " + TraceFileFault());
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
    int exit = Run();
    // Every way out of the run comes here, to end the run's threads before
    // the process ends.
    EndQuestions();
    EndWatchForStop();
    return exit;
}
