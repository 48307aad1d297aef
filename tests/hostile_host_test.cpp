// The plug-in on a hostile host, fuzzed, with the model of what the host
// must see (support/transfer_model.h) as the oracle. Each load of the
// plug-in draws from its seed a host that answers every service with values
// of every class and now and then any value at all, lacks services now and
// then (the user answering each report anyhow), hands over settings entries
// and record texts of any bytes and length (without their NULs, grown by the
// host's own services), and calls the handler again from inside its boxes;
// the host's blocks lie between inaccessible pages, at the one before or the
// one after them. On it run a thousand rounds of attach, a call of the
// handler and detach, each held against the model call by call, with the
// caller's stack, registers and the canary above the handler's frame.
//
// A failing load prints its seed: KVX_HOSTILE_HOST_CASE=d<seed> runs that
// load again and lists its last round. KVX_HOSTILE_HOST_LOADS,
// KVX_HOSTILE_HOST_ROUNDS and KVX_HOSTILE_HOST_SEED set the run
// (scripts/model-long-run.sh runs ten million loads of one round each).
#include <gtest/gtest.h>
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/model_cases.h"
#include "support/transfer_model.h"
#include "support/transfer_model_run.h"

namespace {

DrawnCases RunLoads(ModelRunner &runner, const char *replayVariable, uint64_t loads, uint64_t rounds, uint64_t base) {
    return RunDrawnCases(replayVariable, loads, base, [&](CaseChoices &choices, bool replaying) {
        ModelCase model;
        ModelTransfers(choices, CaseKind::Hostile, runner.Environment(), model, static_cast<uint32_t>(rounds));
        return runner.Run(model, replaying);
    });
}

TEST(HostileHost, DrawnHostsHeldAgainstTheModel) {
    uint64_t loads = CaseSetting("KVX_HOSTILE_HOST_LOADS", 100);
    uint64_t rounds = CaseSetting("KVX_HOSTILE_HOST_ROUNDS", 1000);
    uint64_t base = CaseSetting("KVX_HOSTILE_HOST_SEED", 23);
    ModelRunner runner;
    DWORD start = GetTickCount();
    DrawnCases drawn = RunLoads(runner, "KVX_HOSTILE_HOST_CASE", loads, rounds, base);
    ASSERT_TRUE(drawn.failure.empty()) << drawn.failure;
    if (drawn.replayed) return;
    std::printf("%" PRIu64 " loads of %" PRIu64 " rounds from base %" PRIu64 " in %lu ms: %s\n", loads, rounds, base,
                static_cast<unsigned long>(GetTickCount() - start), runner.RanText().c_str());
}

// The same hosts against the build of the plug-in whose settings read puts
// its texts into rooms 2 KB over their members on the transfer's frame. Its
// rooms are not where the model says; what must be seen is the overflow
// itself: a text the frame's room cannot take runs over what lies behind it.
TEST(HostileHost, CatchesTheOverflowOfRoomsOnTheFrame) {
    // Its Windows path in PLANTED_PLUGIN (tests/CMakeLists.txt).
    const char *planted = std::getenv("PLANTED_PLUGIN");
    ASSERT_NE(planted, nullptr) << "PLANTED_PLUGIN names no build with the rooms on the frame";
    ModelRunner runner(planted, false);
    DrawnCases drawn = RunLoads(runner, "KVX_PLANTED_OVERFLOW_CASE", 100, 1000, CaseSetting("KVX_HOSTILE_HOST_SEED", 23));
    ASSERT_FALSE(drawn.failure.empty()) << "the overflow went unseen: " << runner.RanText();
    std::printf("caught: %s\n", drawn.failure.substr(0, drawn.failure.find('\n')).c_str());
}

}  // namespace
