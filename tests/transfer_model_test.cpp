// The register table's handler against a model of it, on transfers that
// the model draws: every path of tables up to three records, each answer
// from its classes, and drawn cases beyond. Each case runs the built
// plug-in's handler on the simulated host and compares every host call in
// order (its arguments, texts and bytes), the result, and the caller's
// stack and registers with what the model says.
//
// A failing case prints its replay: KVX_TRANSFER_MODEL_CASE=d<seed> (drawn)
// or e<number> (enumerated) runs that case alone and lists both sides.
// KVX_TRANSFER_MODEL_CASES and KVX_TRANSFER_MODEL_SEED set the drawn run
// (scripts/model-long-run.sh draws ten million).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hostapi/host_services.h"
#include "simhost/simhost.h"
#include "support/handler_call.h"
#include "support/host_layout.h"
#include "support/host_log.h"
#include "support/model_cases.h"
#include "support/plugin_loader.h"
#include "support/transfer_model.h"

namespace {

constexpr const char *ReplayVariable = "KVX_TRANSFER_MODEL_CASE";
constexpr uint32_t LongestPayload = 1024;

uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct SeenCall {
    int32_t ordinal;
    std::vector<uint32_t> args;
    std::string payload;
};

std::string CallPayload(const SimCall &call) {
    switch (call.ordinal) {
    case 52359:
        // The line, read where the plug-in keeps it, as long as it says.
        return std::string(reinterpret_cast<const char *>(call.args[0]), std::min(call.args[1], LongestPayload));
    case 52133:
    case 52030:
        return call.text[0];
    case 52028:
    case 52224:
        return std::string(call.text[0]) + "|" + call.text[1];
    default:
        return {};
    }
}

// What the host saw of one case, and what it does as the calls come.
struct CaseRun {
    const TransferHost *host = nullptr;
    std::vector<SeenCall> calls;
    int walks = 0, receives = 0;
};

void Observe(void *context, const SimCall *call) {
    CaseRun &run = *static_cast<CaseRun *>(context);
    run.calls.push_back({call->ordinal, std::vector<uint32_t>(call->args, call->args + call->argCount),
                         CallPayload(*call)});
    if (call->ordinal == 52279) {
        auto stop = run.host->walkStops.find(run.walks++);
        if (stop != run.host->walkStops.end()) SimQueueAnswer(52279, stop->second);
    }
    if (call->ordinal == 52357) {
        auto changed = run.host->countAtReceive.find(run.receives++);
        if (changed != run.host->countAtReceive.end()) *SimTableState() = changed->second;
    }
}

std::string Shown(const std::string &bytes) {
    std::string shown;
    for (unsigned char byte : bytes) {
        char hex[8];
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

std::string Shown(const ExpectedCall &call) {
    std::ostringstream out;
    out << call.ordinal << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const ExpectedArg &arg = call.args[i];
        out << (i ? ", " : "");
        switch (arg.kind) {
        case ExpectedArg::Exact: out << "0x" << std::hex << arg.value << std::dec; break;
        case ExpectedArg::Cursor: out << "cursor"; break;
        case ExpectedArg::Description: out << "description"; break;
        case ExpectedArg::Any: out << "_"; break;
        }
    }
    out << ")";
    if (!call.payload.empty()) out << " \"" << Shown(call.payload) << "\"";
    return out.str();
}

std::string Shown(const SeenCall &call) {
    std::ostringstream out;
    out << call.ordinal << "(" << std::hex;
    for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << "0x" << call.args[i];
    out << std::dec << ")";
    if (!call.payload.empty()) out << " \"" << Shown(call.payload) << "\"";
    return out.str();
}

std::string Listing(const TransferOutcome &expected, const CaseRun &run) {
    std::ostringstream out;
    out << "the model's calls:\n";
    for (const ExpectedCall &call : expected.calls) out << "  " << Shown(call) << "\n";
    out << "the host saw:\n";
    for (const SeenCall &call : run.calls) out << "  " << Shown(call) << "\n";
    return out.str();
}

// The first difference between the model and the run; empty when none.
std::string Difference(const TransferOutcome &expected, const CaseRun &run, int32_t result, const HandlerCallSeen &seen) {
    std::ostringstream out;
    const uint32_t description = Address(SimRecordBuffer()) + host_layout::RecordDescription;
    bool haveCursor = false;
    uint32_t cursor = 0;
    std::size_t common = std::min(expected.calls.size(), run.calls.size());
    for (std::size_t i = 0; i < common; ++i) {
        const ExpectedCall &want = expected.calls[i];
        const SeenCall &got = run.calls[i];
        bool same = want.ordinal == got.ordinal && want.payload == got.payload && got.args.size() >= want.args.size();
        for (std::size_t a = 0; same && a < want.args.size(); ++a) {
            const ExpectedArg &arg = want.args[a];
            switch (arg.kind) {
            case ExpectedArg::Exact: same = got.args[a] == arg.value; break;
            case ExpectedArg::Description: same = got.args[a] == description; break;
            case ExpectedArg::Any: break;
            case ExpectedArg::Cursor:
                if (!haveCursor) cursor = got.args[a];
                haveCursor = true;
                same = got.args[a] == cursor;
                break;
            }
        }
        if (!same) {
            out << "host call " << i << ": the model says " << Shown(want) << ", the host saw " << Shown(got);
            return out.str();
        }
    }
    if (expected.calls.size() != run.calls.size()) {
        out << "the model says " << expected.calls.size() << " host calls, the host saw " << run.calls.size() << "; "
            << (expected.calls.size() > common ? "next expected " + Shown(expected.calls[common])
                                               : "next seen " + Shown(run.calls[common]));
        return out.str();
    }
    if (result != expected.result) {
        out << "result 0x" << std::hex << result << ", the model says 0x" << expected.result;
        return out.str();
    }
    if (seen.espAfter != seen.espBefore) {
        out << "the handler left the stack " << static_cast<int32_t>(seen.espAfter - seen.espBefore) << " bytes off";
        return out.str();
    }
    if (seen.ebx != 0xB0B0B0B1u || seen.esi != 0x51515152u || seen.edi != 0xD1D1D1D3u || seen.ebp != 0xEBEBEBE4u)
        return "the handler changed a register the caller keeps (ebx, esi, edi or ebp)";
    return {};
}

class TransferModel : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        SimSetSetting("KVXBox", "Pytaj", "1");
        ASSERT_EQ(plugin.Entry()(SimHostQuery, nullptr), 0);
        handler = HandlerInDescriptor();
        ASSERT_TRUE(plugin.Contains(handler));
    }
    void TearDown() override { SimSetCallObserver(nullptr, nullptr); }

    // Runs the case that choices stand at against the plug-in; the first
    // difference from the model, or empty. list: print both sides whatever.
    std::string RunCase(CaseChoices &choices, bool list) {
        TransferHost host;
        TransferOutcome expected;
        ModelTransfer(choices, host, expected);

        // The host as an attach left it, then the case's own.
        SimReset();
        std::memcpy(SimRegisterDescriptor() + host_layout::DescriptorHandler, &handler, sizeof handler);
        SimScript()->recordCalls = false;
        SimScript()->hostHandlerResult = host.handlerResult;
        SimScript()->noDescriptor = host.noDescriptor;
        for (const auto &[description, text] : host.records) SimAddRecord(description.c_str(), text.c_str());
        *SimTableState() = host.count;
        for (const auto &[ordinal, answers] : host.answers)
            for (int32_t answer : answers) SimQueueAnswer(ordinal, answer);

        CaseRun run;
        run.host = &host;
        SimSetCallObserver(Observe, &run);
        HandlerCallSeen seen{};
        int32_t result = CallTableHandler(handler, host.passed, &seen);
        SimSetCallObserver(nullptr, nullptr);
        linesSent += expected.linesSent;

        std::string difference = Difference(expected, run, result, seen);
        if (list) std::printf("%s", Listing(expected, run).c_str());
        if (!difference.empty()) difference += "\n" + Listing(expected, run);
        return difference;
    }

    LoadedPlugin plugin;
    void *handler = nullptr;
    uint64_t linesSent = 0;
};

TEST_F(TransferModel, EveryPathOfTablesUpToThreeRecords) {
    CaseReplay replay = ReplayAsked(ReplayVariable);
    if (replay.asked && !replay.enumerated) GTEST_SKIP() << "replaying a drawn case";
    CaseChoices choices = CaseChoices::Enumerated();
    uint64_t paths = 0;
    for (bool more = true; more; more = choices.Advance()) {
        ++paths;
        std::string difference;
        if (!replay.asked || choices.Number() == replay.value) {
            difference = RunCase(choices, replay.asked);
        } else {
            // The path still has to be walked to reach the next.
            TransferHost host;
            TransferOutcome expected;
            ModelTransfer(choices, host, expected);
        }
        if (!difference.empty()) {
            ADD_FAILURE() << "enumerated path " << choices.Number() << ": " << difference
                          << "replay: " << ReplayVariable << "=e" << choices.Number();
            return;
        }
    }
    std::printf("%" PRIu64 " paths, %" PRIu64 " lines sent\n", paths, linesSent);
}

TEST_F(TransferModel, DrawnTransfers) {
    uint64_t cases = CaseSetting("KVX_TRANSFER_MODEL_CASES", 100000);
    uint64_t base = CaseSetting("KVX_TRANSFER_MODEL_SEED", 17);
    DrawnCases drawn = RunDrawnCases(ReplayVariable, cases, base,
                                     [&](CaseChoices &choices, bool replaying) { return RunCase(choices, replaying); });
    if (drawn.skipped) GTEST_SKIP() << "replaying an enumerated path";
    ASSERT_TRUE(drawn.failure.empty()) << drawn.failure;
    if (drawn.replayed) return;
    std::printf("%" PRIu64 " cases from base %" PRIu64 ", %" PRIu64 " lines sent\n", cases, base, linesSent);
}

}  // namespace
