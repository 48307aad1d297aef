// A transfer of a real shop's size that a failed send or a silent device
// stops after a million lines: the host's message tells every digit of the
// count. The table's records are fetched one by one and the host keeps no
// log until the stop, so that the run takes no more memory than a short one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/transfer_fixture.h"
#include "support/transfer_texts.h"

namespace {

constexpr int32_t Ack = 0x06;

// A device that acknowledges every line until through lines have gone,
// then stops the transfer at the next: by refusing the line, or by never
// answering it. From the stop on the host keeps its log again, so that the
// closing calls and the message can be read back.
struct StoppingDevice {
    int32_t through;
    bool refusesTheLine;
    int32_t sent = 0;
};

SimDevice DeviceFor(StoppingDevice &d) {
    return {&d, [](void *, const unsigned char *) { return true; },
            [](void *c, const char *, int32_t) {
                auto &d = *static_cast<StoppingDevice *>(c);
                if (d.sent++ < d.through || !d.refusesTheLine) return true;
                SimScript()->recordCalls = true;
                return false;
            },
            [](void *c, int32_t) {
                auto &d = *static_cast<StoppingDevice *>(c);
                if (d.sent <= d.through) return Ack;
                SimScript()->recordCalls = true;
                return int32_t{-1};
            },
            [](void *) {}};
}

bool FetchRecord(void *, int32_t, const char **description, const char **text) {
    *description = "Towar nr 000123 op. 0.5 kg";
    *text = "KOD00000861";
    return true;
}

struct LongStopCase {
    const char *name;
    int32_t through;
    bool refusesTheLine;
    const std::string &reason;
};

std::ostream &operator<<(std::ostream &out, const LongStopCase &c) { return out << c.name; }

class LongTransferTest : public TransferFixture, public ::testing::WithParamInterface<LongStopCase> {};

TEST_P(LongTransferTest, StoppedAfterAMillionLinesTellsTheWholeCount) {
    const LongStopCase &c = GetParam();
    SimRecordSource source{nullptr, 32, FetchRecord};
    SimSetRecordSource(&source);
    StoppingDevice device{c.through, c.refusesTheLine};
    SimDevice link = DeviceFor(device);
    SimSetDevice(&link);
    *SimTableState() = c.through + 10;
    SimScript()->recordCalls = false;

    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);

    EXPECT_EQ(device.sent, c.through + 1);
    std::vector<SimCall> messages = HostCallsOf(52030);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text[0], Stopped(c.reason, c.through));
}

INSTANTIATE_TEST_SUITE_P(Stops, LongTransferTest, ::testing::Values(
    LongStopCase{"SilentAfterAMillion", 1000000, false, DeviceSilent},
    LongStopCase{"SendFailedAfterAMillionAndOne", 1000001, true, LineNotSent}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
