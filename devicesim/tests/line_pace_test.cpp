#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "devicesim/src/line_pace.h"

namespace devicesim {
namespace {

using namespace std::chrono_literals;
using Clock = LinePace::Clock;

// Any fixed moment will do: the caller keeps the clock.
const Clock::time_point Start = Clock::time_point(1h);

TEST(LinePaceTest, BytesReadTogetherComeInOneAfterAnother) {
    LinePace line(9600);
    // 10 bits at 9600 baud: 1041666.6 ns a byte, counted from the first.
    EXPECT_EQ(line.Through(Start), Start + 1'041'666ns);
    EXPECT_EQ(line.Through(Start), Start + 2'083'333ns);
    EXPECT_EQ(line.Through(Start), Start + 3'125'000ns);
}

TEST(LinePaceTest, AByteFollowsABusyLineAndStartsAtOnceOnAQuietOne) {
    LinePace line(1200);  // 8.3 ms a byte
    EXPECT_EQ(line.Through(Start), Start + 8'333'333ns);
    // Ready while the first is still on the line: it waits its turn.
    EXPECT_EQ(line.Through(Start + 1ms), Start + 16'666'666ns);
    // Ready after the line went quiet: no time is owed from before.
    EXPECT_EQ(line.Through(Start + 100ms), Start + 100ms + 8'333'333ns);
    EXPECT_EQ(line.Through(Start + 100ms + 8'333'333ns), Start + 100ms + 16'666'666ns);
}

struct LongRun {
    unsigned baud;
    unsigned long bytes;
    Clock::duration takes;
};

void PrintTo(const LongRun &run, std::ostream *out) { *out << run.bytes << " bytes at " << run.baud; }

class LongRunTest : public ::testing::TestWithParam<LongRun> {};

// Rounding a byte's time to the nanosecond must not add up over a transfer.
TEST_P(LongRunTest, BackToBackBytesTakeTheLineTimeExactly) {
    LinePace line(GetParam().baud);
    Clock::time_point last{};
    for (unsigned long i = 0; i < GetParam().bytes; ++i) last = line.Through(Start);
    EXPECT_EQ(last - Start, GetParam().takes);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, LongRunTest,
    ::testing::Values(LongRun{50, 1, 200ms}, LongRun{9600, 9600, 10s}, LongRun{9600, 3 * 9600 + 1, 30s + 1'041'666ns},
                      LongRun{115200, 115200 + 1, 10s + 86'805ns}, LongRun{4'000'000, 4'000'000 + 3, 10s + 7'500ns}),
    [](const auto &info) { return std::to_string(info.param.bytes) + "BytesAt" + std::to_string(info.param.baud); });

TEST(LinePaceTest, AnswersGoOutWhateverIsComingIn) {
    PacedLine line(9600);
    for (int i = 0; i < 40; ++i) line.incoming.Through(Start);
    EXPECT_EQ(line.outgoing.Through(Start + 5ms), Start + 5ms + 1'041'666ns);
}

}  // namespace
}  // namespace devicesim
