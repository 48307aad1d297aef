// The binding of the host's services against a model of it, on hosts that
// lack services: each case loads the built plug-in afresh, makes the host
// lack a drawn set of the services a transfer calls, and calls the handler
// a few times with an attach before and a detach after each, the user
// answering each report at random. What the host sees is compared with the
// model: every call in order (the reports and their boxes among them), the
// lookups, which call ends in the plug-in's exception for an empty entry and
// for which service, the results, the caller's stack and registers.
//
// KVX_BINDING_MODEL_CASE=d<seed> or e<number> replays one case, listing
// both sides; KVX_BINDING_MODEL_CASES and KVX_BINDING_MODEL_SEED set the
// drawn run (scripts/model-long-run.sh draws more).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostapi/host_services.h"
#include "hostapi/missing_entry.h"
#include "simhost/simhost.h"
#include "support/binding_model.h"
#include "support/handler_call.h"
#include "support/host_log.h"
#include "support/import_patch.h"
#include "support/model_cases.h"
#include "support/plugin_loader.h"
#include "support/seh_frame.h"

namespace {

constexpr const char *ReplayVariable = "KVX_BINDING_MODEL_CASE";
constexpr uint32_t LongestLine = 1024;

// The host module's lookups as the plug-in makes them: those of the case's
// missing services fail, those of the services a transfer alone calls are
// noted.
HMODULE HostModuleHandle;
std::set<int32_t> Missing;
std::vector<int32_t> Lookups;

FARPROC WINAPI LackingGetProcAddress(HMODULE module, LPCSTR name) {
    if (module == HostModuleHandle && IS_INTRESOURCE(name)) {
        auto ordinal = static_cast<int32_t>(reinterpret_cast<uintptr_t>(name));
        if (std::find(TransferOnlyServices.begin(), TransferOnlyServices.end(), ordinal) != TransferOnlyServices.end())
            Lookups.push_back(ordinal);
        if (Missing.count(ordinal) != 0) return nullptr;
    }
    return GetProcAddress(module, name);
}

// The ordinal of the last exception for an empty entry.
uint32_t RaisedFor;
LONG CALLBACK NoteRaised(EXCEPTION_POINTERS *pointers) {
    const EXCEPTION_RECORD &record = *pointers->ExceptionRecord;
    if (record.ExceptionCode == EmptyHostEntryException && record.NumberParameters >= 1)
        RaisedFor = static_cast<uint32_t>(record.ExceptionInformation[0]);
    return EXCEPTION_CONTINUE_SEARCH;
}

// The entry that a report's text names.
std::string EntryNamed(const std::string &text) {
    const std::string before = "brak wpisu  ";
    std::size_t at = text.find(before);
    if (at == std::string::npos) return "?";
    at += before.size();
    return text.substr(at, text.find(' ', at) - at);
}

std::string BindingEvent(const SimCall &call) {
    switch (call.ordinal) {
    case 52028:
        if (call.args[2] == static_cast<uint32_t>(HostBoxStyleMissingEntry)) return "report " + EntryNamed(call.text[1]);
        return "52028 " + std::string(call.text[1]);
    case SimMessageBoxCall: return "system box " + EntryNamed(call.text[0]);
    case SimQueryCall: return "query " + std::to_string(call.args[0]) + " " + call.text[0];
    case SimHostHandlerCall: return "host handler";
    case 52359:
        return "52359 " + std::string(reinterpret_cast<const char *>(call.args[0]), std::min(call.args[1], LongestLine));
    case 52133:
    case 52030: return std::to_string(call.ordinal) + " " + call.text[0];
    case 52224: return "52224 " + std::string(call.text[0]) + "|" + call.text[1];
    default: return std::to_string(call.ordinal);
    }
}

void Observe(void *events, const SimCall *call) {
    static_cast<std::vector<std::string> *>(events)->push_back(BindingEvent(*call));
}

std::string Shown(const std::string &bytes) {
    std::string shown;
    for (unsigned char byte : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        shown += byte >= 0x20 && byte < 0x7F && byte != '\\' ? std::string(1, static_cast<char>(byte)) : hex;
    }
    return shown;
}

std::string Listing(const std::vector<std::string> &events) {
    std::string listing;
    for (const std::string &event : events) listing += "    " + Shown(event) + "\n";
    return listing;
}

std::string ShownList(const std::vector<int32_t> &values) {
    std::string shown;
    for (int32_t value : values) shown += (shown.empty() ? "" : " ") + std::to_string(value);
    return "{" + shown + "}";
}

struct HandlerCall {
    void *handler;
    uint32_t args[11];
    int32_t result;
    HandlerCallSeen seen;
};

class BindingModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        HostModuleHandle = GetModuleHandleA("TARVIK");
        vectored = AddVectoredExceptionHandler(1, NoteRaised);
    }
    static void TearDownTestSuite() { RemoveVectoredExceptionHandler(vectored); }

    // The first difference between the model and a fresh load of the
    // plug-in on the case's host; empty when none.
    std::string RunCase(CaseChoices &choices, bool list) {
        BindingHost host;
        BindingOutcome expected;
        ModelBinding(choices, host, expected);

        std::ostringstream out;
        Missing = host.missing;
        Lookups.clear();
        std::vector<int32_t> missing(host.missing.begin(), host.missing.end());
        out << "missing " << ShownList(missing) << "\n";
        LoadedPlugin plugin;
        if (PatchImport(plugin.Module(), "kernel32.dll", "GetProcAddress",
                        reinterpret_cast<void *>(LackingGetProcAddress)) == nullptr)
            return "the plug-in imports no GetProcAddress to patch";
        std::string difference;
        for (std::size_t i = 0; i < host.commands.size() && difference.empty(); ++i) {
            const BindingCallOutcome &want = expected.calls[i];
            SimReset();
            SimSetSetting("KVXBox", "Pytaj", "1");
            SimScript()->recordCalls = false;
            // A report of the host's own box shows the host's MessageBoxA, never a real one.
            SimScript()->replacesMessageBox = true;
            SimScript()->hostHandlerResult = BindingHostHandlerResult;
            SimAddRecord("first.one", "T1");
            SimAddRecord("second", "T2");
            if (plugin.Entry()(SimHostQuery, nullptr) != 0) return out.str() + "call " + std::to_string(i) + ": the attach refused";
            for (int32_t answer : host.boxAnswers[i]) SimQueueAnswer(52028, answer);
            for (int32_t answer : host.systemBoxes[i]) SimQueueAnswer(SimMessageBoxCall, answer);

            std::vector<std::string> events;
            SimSetCallObserver(Observe, &events);
            HandlerCall call{HandlerInDescriptor(), {static_cast<uint32_t>(host.commands[i]), 1, Address(SimTableState())}, 0, {}};
            int32_t depth = HandlerCallDepth;
            RaisedFor = 0;
            SehCatch caught{};
            int raised = CallEndingOnException(
                [](void *context) {
                    auto &c = *static_cast<HandlerCall *>(context);
                    c.result = CallTableHandler(c.handler, c.args, &c.seen);
                },
                &call, &caught);
            HandlerCallDepth = depth;
            SimSetCallObserver(nullptr, nullptr);
            plugin.Entry()(nullptr, nullptr);

            out << "call " << i << " (command 0x" << std::hex << host.commands[i] << std::dec << "):\n  the model:\n"
                << Listing(want.events);
            if (want.raises) out << "    raises for " << want.raisedFor << "\n";
            out << "  the host saw:\n" << Listing(events);
            if (raised) out << "    raised 0x" << std::hex << caught.code << std::dec << " for " << RaisedFor << "\n";

            std::ostringstream why;
            if (events != want.events) {
                why << "the host calls differ";
            } else if (raised != (want.raises ? 1 : 0)) {
                why << (raised ? "the call ended in an exception" : "the call returned") << ", the model says otherwise";
            } else if (raised && (caught.code != EmptyHostEntryException || RaisedFor != want.raisedFor)) {
                why << "exception 0x" << std::hex << caught.code << std::dec << " for " << RaisedFor << ", the model says "
                    << want.raisedFor;
            } else if (!raised && call.result != want.result) {
                why << "result 0x" << std::hex << call.result << ", the model says 0x" << want.result;
            } else if (!raised && (call.seen.espAfter != call.seen.espBefore || call.seen.ebx != 0xB0B0B0B1u ||
                                   call.seen.esi != 0x51515152u || call.seen.edi != 0xD1D1D1D3u ||
                                   call.seen.ebp != 0xEBEBEBE4u)) {
                why << "the handler left the caller's stack or registers changed";
            }
            if (!why.str().empty()) difference = "call " + std::to_string(i) + ": " + why.str();
        }
        if (difference.empty() && Lookups != expected.lookups)
            difference = "lookups " + ShownList(Lookups) + ", the model says " + ShownList(expected.lookups);
        if (list) std::printf("%s", out.str().c_str());
        return difference.empty() ? difference : difference + "\n" + out.str();
    }

    static uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
    static inline void *vectored;
};

TEST_F(BindingModel, EachServiceMissingAloneIgnoredOrNot) {
    CaseReplay replay = ReplayAsked(ReplayVariable);
    if (replay.asked && !replay.enumerated) GTEST_SKIP() << "replaying a drawn case";
    CaseChoices choices = CaseChoices::Enumerated();
    for (bool more = true; more; more = choices.Advance()) {
        std::string difference;
        if (!replay.asked || choices.Number() == replay.value) {
            difference = RunCase(choices, replay.asked);
        } else {
            BindingHost host;
            BindingOutcome expected;
            ModelBinding(choices, host, expected);
        }
        if (!difference.empty()) {
            ADD_FAILURE() << "enumerated case " << choices.Number() << ": " << difference << "replay: " << ReplayVariable
                          << "=e" << choices.Number();
            return;
        }
    }
    std::printf("%" PRIu64 " loads\n", choices.Number() + 1);
}

TEST_F(BindingModel, DrawnHostsLackingServices) {
    uint64_t cases = CaseSetting("KVX_BINDING_MODEL_CASES", 600);
    uint64_t base = CaseSetting("KVX_BINDING_MODEL_SEED", 19);
    DrawnCases drawn = RunDrawnCases(ReplayVariable, cases, base,
                                     [&](CaseChoices &choices, bool replaying) { return RunCase(choices, replaying); });
    if (drawn.skipped) GTEST_SKIP() << "replaying an enumerated case";
    ASSERT_TRUE(drawn.failure.empty()) << drawn.failure;
    if (drawn.replayed) return;
    std::printf("%" PRIu64 " loads from base %" PRIu64 "\n", cases, base);
}

}  // namespace
