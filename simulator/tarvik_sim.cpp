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

#include "device/send_goods_handler.h"
#include "simhost/simhost.h"
#include "simulator/scenario.h"
#include "simulator/socket_device.h"
#include "simulator/text.h"
#include "simulator/trace.h"

namespace {

using PluginEntryFunction = int32_t HOST_CALLEE_POPS (*)(HostQuery query, char *titleBuffer);

// Exit codes of the program.
enum Exit : int {
    ExitDone = 0,        // every command ran through; each transfer sent every record with ACK
    ExitIncomplete = 1,  // a transfer ended early or left records unacknowledged
    ExitBadInput = 2,    // a bad command line or scenario, or no plug-in: nothing ran
    ExitRefused = 3,     // the plug-in refused the attach
};

// Who answers the host's message boxes, and what they answered in the
// command that runs.
const Scenario *Running;
bool Interactive;
bool InWindows;
std::size_t NextScripted;
std::vector<int16_t> CommandAnswers;

int16_t AskConsole() {
    for (;;) {
        Out("  answer [y = yes, n = no, o = other, or a number]: ");
        std::fflush(stdout);
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            Out("(end of input: no)\n");
            return HostAnswerNo;
        }
        std::size_t end = std::strcspn(line, "\r\n");
        bool whole = line[end] != '\0' || std::feof(stdin);
        line[end] = '\0';
        // The rest of a line too long for the buffer is no answer either.
        for (int c = 0; !whole && c != '\n' && c != EOF;) c = std::getchar();
        if (!whole) continue;
        // A console echoes what was typed; answers from a pipe are shown here.
        DWORD mode;
        if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) Out("%s\n", line);
        if (std::optional<int16_t> answer = ParseAnswer(line)) return *answer;
    }
}

std::wstring Wide(const std::string &utf8) {
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), static_cast<int>(wide.size()));
    return wide;
}

// The question as a real window: Yes, No, or Cancel for any other answer.
int16_t AskWindow(const char *title, const char *text) {
    switch (MessageBoxW(nullptr, Wide(ShowMazovia(text)).c_str(), Wide(ShowMazovia(title)).c_str(),
                        MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL)) {
    case IDYES: return HostAnswerYes;
    case IDNO: return HostAnswerNo;
    default: return HostAnswerIgnore;
    }
}

// Runs inside each host message box: shows the question, takes its answer
// from the script or the person, and queues it as the box's answer.
void AnswerQuestion(void *) {
    TraceHostCalls();
    const SimCall *box = SimCallAt(SimCallCount() - 1);
    std::string title = box != nullptr ? ShowMazovia(box->text[0]) : std::string();
    TraceHostText(("question \"" + title + "\"").c_str(), box != nullptr ? box->text[1] : "");
    int16_t answer;
    std::fflush(stdout);
    if (InWindows) {
        answer = AskWindow(box != nullptr ? box->text[0] : "", box != nullptr ? box->text[1] : "");
    } else if (Interactive) {
        answer = AskConsole();
    } else {
        answer = NextScripted < Running->answers.size() ? Running->answers[NextScripted++] : Running->answerThen;
    }
    TraceNote("answer: " + AnswerName(answer));
    CommandAnswers.push_back(answer);
    SimQueueAnswer(52028, answer);
}

bool HostCalled(int32_t ordinal) {
    for (int i = 0; i < SimCallCount(); ++i)
        if (SimCallAt(i)->ordinal == ordinal) return true;
    return false;
}

// Which way out of the handler the command took, and whether that is a
// transfer that went through.
struct Outcome {
    std::string row;
    bool complete;
};

Outcome ClassifyCommand(int32_t command, int32_t count, std::size_t records) {
    const SocketLinkState &link = SocketLink();
    if (command != SendGoodsCommand) return {"a command other than 0x3F00: passed on to the host's handler", true};
    if (CommandAnswers.empty()) return {"no question was asked", false};
    int16_t send = CommandAnswers.front();
    if (send == HostAnswerNo) return {"the send question answered no: nothing sent", true};
    if (send != HostAnswerYes) return {"the send question answered neither yes nor no: passed on, nothing sent", true};
    if (link.openFailed || !HostCalled(52229)) return {"the link did not open: nothing sent", false};
    std::string sent = std::to_string(link.linesSent) + " sent, " + std::to_string(link.acknowledged) + " with ACK";
    int16_t last = CommandAnswers.back();
    if (CommandAnswers.size() > 1 && last == HostAnswerNo)
        return {"a byte other than ACK, the continue question answered no: closed (" + sent + ")", false};
    if (CommandAnswers.size() > 1 && last != HostAnswerYes)
        return {"a byte other than ACK, the continue question answered neither yes nor no: closed, passed on (" +
                    sent + ")", false};
    if (link.timedOut || link.dropped)
        return {std::string("no byte received") + (link.dropped ? " (the connection was lost)" : " (time-out)") +
                    ": closed, passed on (" + sent + ")", false};
    if (link.sendFailed) return {"the send failed: closed, passed on (" + sent + ")", false};
    bool allAcknowledged = link.acknowledged == link.linesSent;
    std::string unacknowledged = allAcknowledged ? "" : ", " + std::to_string(link.linesSent - link.acknowledged) +
                                                            " not acknowledged";
    if (count > 0 && !HostCalled(52279)) return {"the record cursor did not start: closed, passed on", false};
    if (link.linesSent >= count)
        return {"the record index reached the count " + std::to_string(count) + ": closed, passed on (" + sent +
                    unacknowledged + ")", allAcknowledged};
    return {"no further record after " + std::to_string(link.linesSent) + " of the count " + std::to_string(count) +
                ": closed, passed on (" + sent + unacknowledged + ")",
            allAcknowledged && static_cast<std::size_t>(link.linesSent) == records};
}

void SetUpHost(const Scenario &scenario, const CLI::App &app, uint16_t port) {
    SimHostScript &script = *SimScript();
    script.capabilityFlags = scenario.capabilities;
    std::snprintf(script.buildDate, sizeof script.buildDate, "%s", scenario.buildDate.c_str());
    script.registerNumber = scenario.registerNumber;
    std::memcpy(SimRegisterDescriptor() + TableVersionOffset, &scenario.tableVersion, sizeof scenario.tableVersion);
    for (const SettingEntry &entry : scenario.settings)
        SimSetSetting(entry.section.c_str(), entry.key.c_str(), entry.text.c_str());
    for (const TableRecord &record : scenario.records) SimAddRecord(record.description.c_str(), record.text.c_str());
    *SimTableState() = scenario.count.value_or(static_cast<int32_t>(scenario.records.size()));
    SimSetDevice(SocketDevice(scenario.address, app.count("--port") ? port : scenario.port, scenario.timeUnitMs));
    SimSetBoxHook(AnswerQuestion, nullptr);
}

std::string Hex32(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // Line feeds go out as they are, not as CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    CLI::App app{"Hosts kvx_manager.dll on the simulated host TARVIK.dll, as the host program does: attaches it, "
                 "gives the scenario's commands on the register table, detaches it. The link goes to the "
                 "collective device over TCP on loopback (device-sim)."};
    app.name("tarvik-sim");
    // Paths under Wine are often Unix ones, "/tmp/...", not options.
    app.allow_windows_style_options(false);
    std::string folder;
    uint16_t port = 0;
    app.add_option("scenario", folder, "the scenario folder (scenario.toml, settings.ini, records.csv)")->required();
    app.add_flag("-v,--verbose", TraceVerbose, "show every host service call the plug-in makes");
    app.add_flag("-i,--interactive", Interactive, "ask the host's questions on the console instead of the scenario");
    app.add_flag("-w,--windows", InWindows, "ask the host's questions in real message boxes (needs a display)")
        ->excludes("--interactive");
    app.add_option("--port", port, "the device's TCP port, in place of the scenario's")->check(CLI::Range(1, 65535));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        int code = app.exit(error);
        return code == 0 ? ExitDone : ExitBadInput;
    }

    Scenario scenario;
    try {
        scenario = LoadScenario(folder);
    } catch (const ScenarioError &error) {
        std::fprintf(stderr, "tarvik-sim: %s\n", error.what());
        return ExitBadInput;
    }
    Running = &scenario;
    SetUpHost(scenario, app, port);
    Out("scenario %s: %d records, host capabilities %s, build date %s, table version %d\n", folder.c_str(),
                static_cast<int>(scenario.records.size()), Hex32(static_cast<int32_t>(scenario.capabilities)).c_str(),
                scenario.buildDate.c_str(), scenario.tableVersion);

    HMODULE plugin = LoadLibraryA("kvx_manager.dll");
    if (plugin == nullptr) {
        std::fprintf(stderr, "tarvik-sim: cannot load kvx_manager.dll (error %lu)\n", GetLastError());
        return ExitBadInput;
    }
    auto entry = reinterpret_cast<PluginEntryFunction>(
        reinterpret_cast<void *>(GetProcAddress(plugin, MAKEINTRESOURCEA(30001))));
    if (entry == nullptr) {
        std::fprintf(stderr, "tarvik-sim: kvx_manager.dll has no export 30001\n");
        return ExitBadInput;
    }

    char title[64] = {};
    Out("attach:\n");
    int32_t attached = entry(SimHostQuery, title);
    TraceHostCalls();
    Out("  title \"%s\"\n", ShowMazovia(title).c_str());
    if (attached != 0) {
        Out("  -> %d: the plug-in refused to load\n", static_cast<int>(attached));
        Out("result: attach refused\n");
        FreeLibrary(plugin);
        return ExitRefused;
    }
    Out("  -> 0: attached\n");
    TraceClearHostCalls();

    int exit = ExitDone;
    for (int32_t command : scenario.commands) {
        int32_t count = *SimTableState();
        int32_t expected = std::max<int32_t>(0, std::min<int32_t>(count, static_cast<int32_t>(scenario.records.size())));
        Out("command %s on tabkasa_wys (context %d, count %d, %d records):\n", Hex32(command).c_str(),
                    scenario.context, static_cast<int>(count), static_cast<int>(scenario.records.size()));
        TraceTransferStart(expected);
        CommandAnswers.clear();
        SocketLink() = SocketLinkState{};
        TableHandler handler;
        std::memcpy(&handler, SimRegisterDescriptor() + TableHandlerOffset, sizeof handler);
        int32_t result = handler(command, scenario.context, SimTableState(), 0, 0, 0, 0, 0, 0, 0, 0);
        TraceHostCalls();
        Outcome outcome = ClassifyCommand(command, count, scenario.records.size());
        Out("  -> %d%s\n", static_cast<int>(result),
                    HostCalled(SimHostHandlerCall) ? ", the host's own handler's answer" : ", the plug-in's answer");
        Out("result: %s\n", outcome.row.c_str());
        if (!outcome.complete) exit = ExitIncomplete;
        TraceClearHostCalls();
    }

    Out("detach:\n");
    int32_t detached = entry(nullptr, nullptr);
    TraceHostCalls();
    Out("  -> %d\n", static_cast<int>(detached));
    FreeLibrary(plugin);
    Out("%s\n", exit == ExitDone ? "done" : "done, but a transfer did not go through");
    return exit;
}
