// The register table's handler and the binding of the host's services
// against the one model of what the host must see (support/transfer_model.h),
// run by support/transfer_model_run.h on the built plug-in and the simulated
// host. TransferModel: a host with every service, in one load: every path of
// tables up to three records, each answer and settings entry from its
// classes, and drawn cases beyond. BindingModel: fresh loads on hosts that
// lack services a transfer or a report calls: each alone (and with the
// conversion missing too), ignored or not, with two transfers after, and
// drawn sets with one to four handler calls each on drawn hosts.
//
// A failing case prints its replay: KVX_TRANSFER_MODEL_CASE=d<seed> (drawn)
// or e<number> (enumerated) runs that case alone and lists both sides;
// KVX_BINDING_MODEL_CASE likewise. KVX_TRANSFER_MODEL_CASES,
// KVX_TRANSFER_MODEL_SEED, KVX_BINDING_MODEL_CASES and KVX_BINDING_MODEL_SEED
// set the drawn runs (scripts/model-long-run.sh draws ten million).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "support/model_cases.h"
#include "support/transfer_model.h"
#include "support/transfer_model_run.h"

namespace {

// Runs every enumerated path of the model of that kind, or the one a replay
// asks for; answers how many paths there were.
uint64_t RunEnumerated(ModelRunner &runner, CaseKind kind, const char *replayVariable) {
    CaseReplay replay = ReplayAsked(replayVariable);
    if (replay.asked && !replay.enumerated) return 0;
    CaseChoices choices = CaseChoices::Enumerated();
    uint64_t paths = 0;
    for (bool more = true; more; more = choices.Advance()) {
        ++paths;
        // The path is drawn in full to reach the next, and run when asked.
        ModelCase model;
        ModelTransfers(choices, kind, runner.Environment(), model);
        if (replay.asked && choices.Number() != replay.value) continue;
        std::string difference = runner.Run(model, replay.asked);
        if (!difference.empty()) {
            ADD_FAILURE() << "enumerated path " << choices.Number() << ": " << difference << "replay: " << replayVariable
                          << "=e" << choices.Number();
            break;
        }
    }
    return paths;
}

// Runs count cases drawn from base, or the one a replay asks for.
DrawnCases RunDrawn(ModelRunner &runner, CaseKind kind, const char *replayVariable, uint64_t count, uint64_t base) {
    return RunDrawnCases(replayVariable, count, base, [&](CaseChoices &choices, bool replaying) {
        ModelCase model;
        ModelTransfers(choices, kind, runner.Environment(), model);
        return runner.Run(model, replaying);
    });
}

class TransferModel : public ::testing::Test {
protected:
    static constexpr const char *ReplayVariable = "KVX_TRANSFER_MODEL_CASE";
    ModelRunner runner;
};

TEST_F(TransferModel, EveryPathOfTablesUpToThreeRecords) {
    CaseReplay replay = ReplayAsked(ReplayVariable);
    if (replay.asked && !replay.enumerated) GTEST_SKIP() << "replaying a drawn case";
    uint64_t paths = RunEnumerated(runner, CaseKind::Transfer, ReplayVariable);
    std::printf("%" PRIu64 " paths: %s\n", paths, runner.RanText().c_str());
}

TEST_F(TransferModel, DrawnTransfers) {
    uint64_t cases = CaseSetting("KVX_TRANSFER_MODEL_CASES", 100000);
    uint64_t base = CaseSetting("KVX_TRANSFER_MODEL_SEED", 17);
    DrawnCases drawn = RunDrawn(runner, CaseKind::Transfer, ReplayVariable, cases, base);
    if (drawn.skipped) GTEST_SKIP() << "replaying an enumerated path";
    ASSERT_TRUE(drawn.failure.empty()) << drawn.failure;
    if (drawn.replayed) return;
    std::printf("%" PRIu64 " cases from base %" PRIu64 ": %s\n", cases, base, runner.RanText().c_str());
}

class BindingModel : public ::testing::Test {
protected:
    static constexpr const char *ReplayVariable = "KVX_BINDING_MODEL_CASE";
    ModelRunner runner;
};

TEST_F(BindingModel, EachServiceMissingAloneIgnoredOrNot) {
    CaseReplay replay = ReplayAsked(ReplayVariable);
    if (replay.asked && !replay.enumerated) GTEST_SKIP() << "replaying a drawn case";
    uint64_t loads = RunEnumerated(runner, CaseKind::Binding, ReplayVariable);
    std::printf("%" PRIu64 " loads: %s\n", loads, runner.RanText().c_str());
}

TEST_F(BindingModel, DrawnHostsLackingServices) {
    uint64_t cases = CaseSetting("KVX_BINDING_MODEL_CASES", 600);
    uint64_t base = CaseSetting("KVX_BINDING_MODEL_SEED", 19);
    DrawnCases drawn = RunDrawn(runner, CaseKind::Binding, ReplayVariable, cases, base);
    if (drawn.skipped) GTEST_SKIP() << "replaying an enumerated case";
    ASSERT_TRUE(drawn.failure.empty()) << drawn.failure;
    if (drawn.replayed) return;
    std::printf("%" PRIu64 " loads from base %" PRIu64 ": %s\n", cases, base, runner.RanText().c_str());
}

}  // namespace
