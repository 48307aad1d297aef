// The host's life in one process: the plug-in attached, used for a transfer
// and detached again, ten thousand times, holding no more of the system's
// resources at the end than after its first cycles.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "simhost/simhost.h"
#include "support/host_layout.h"
#include "support/host_log.h"
#include "support/plugin_loader.h"
#include "support/process_resources.h"

namespace {

constexpr int32_t HostHandlerResult = 0x7E57AB1E;
constexpr int32_t Ack = 0x06, Nak = 0x15;

// One cycle's transfer of three records, ending one of four ways in turn.
struct Ending {
    const char *name;
    std::vector<int32_t> bytes;    // 52357's answers
    std::vector<int16_t> answers;  // 52028's: the send question, then each continue question
    int32_t result;
    int lines;
};

const Ending Endings[] = {
    {"all acknowledged", {Ack, Ack, Ack}, {HostAnswerYes}, HostHandlerResult, 3},
    {"a NAK let pass", {Ack, Nak, Ack}, {HostAnswerYes, HostAnswerYes}, HostHandlerResult, 3},
    {"a silent device, told", {Ack, -1}, {HostAnswerYes}, HostHandlerResult, 2},
    {"broken off after a NAK", {Nak}, {HostAnswerYes, HostAnswerNo}, 1, 1},
};

::testing::AssertionResult Cycle(const LoadedPlugin &plugin, int cycle) {
    const Ending &ending = Endings[cycle % 4];
    if (plugin.Entry()(SimHostQuery, nullptr) != 0) return ::testing::AssertionFailure() << "the attach refused";
    auto handler = reinterpret_cast<TableHandler>(HandlerInDescriptor());
    for (int32_t byte : ending.bytes) SimQueueAnswer(52357, byte);
    for (int16_t answer : ending.answers) SimQueueAnswer(52028, answer);
    int before = SimSentLineCount();
    int32_t result = handler(SendGoodsCommand, 1, SimTableState(), 0, 0, 0, 0, 0, 0, 0, 0);
    if (result != ending.result || SimSentLineCount() - before != ending.lines)
        return ::testing::AssertionFailure() << ending.name << ": result 0x" << std::hex << result << std::dec << ", "
                                             << SimSentLineCount() - before << " lines";
    if (plugin.Entry()(nullptr, nullptr) != 0) return ::testing::AssertionFailure() << "the detach";
    if (HandlerInDescriptor() != reinterpret_cast<void *>(SimHostTableHandler))
        return ::testing::AssertionFailure() << "the host's handler not back after the detach";
    return ::testing::AssertionSuccess();
}

TEST(HostLife, TenThousandAttachTransferDetachCyclesHoldNothingMore) {
    SimReset();
    SimSetSetting("KVXBox", "Pytaj", "1");
    SimScript()->recordCalls = false;
    SimScript()->hostHandlerResult = HostHandlerResult;
    SimAddRecord("first.one", "T1");
    SimAddRecord("second", "T2");
    SimAddRecord("third", "T3");
    LoadedPlugin plugin;
    // The first cycles, for what the process takes once and keeps.
    for (int cycle = 0; cycle < 8; ++cycle) ASSERT_TRUE(Cycle(plugin, cycle)) << "cycle " << cycle;
    TakeProcessResources();
    ProcessResources before = TakeProcessResources();

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    constexpr int Cycles = 10000;
    for (int cycle = 0; cycle < Cycles; ++cycle) ASSERT_TRUE(Cycle(plugin, cycle)) << "cycle " << cycle;
    QueryPerformanceCounter(&end);
    ProcessResources after = TakeProcessResources();

    std::printf("%d cycles of attach, transfer and detach in %.0f ms: %s\n", Cycles,
                1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart),
                ResourceChange(before, after).c_str());
    EXPECT_TRUE(after == before) << ResourceChange(before, after);
}

}  // namespace
