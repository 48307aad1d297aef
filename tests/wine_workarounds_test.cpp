// tarvik-sim's reading of a serial read's completion: a read that the
// port's time-out ended is told from one that brought a byte or failed,
// whether Windows or Wine completed it.
#include <gtest/gtest.h>

#include <windows.h>

#include "simulator/wine_workarounds.h"

namespace {

struct CompletionCase {
    const char *name;
    DWORD got, error;
    bool timedOut;
};

std::ostream &operator<<(std::ostream &out, const CompletionCase &c) { return out << c.name; }

class ReadCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(ReadCompletion, IsATimeOutOnlyWithoutAByteOrAFault) {
    const CompletionCase &c = GetParam();
    EXPECT_EQ(ReadTimedOut(c.got, c.error), c.timedOut);
}

INSTANTIATE_TEST_SUITE_P(Completions, ReadCompletion, ::testing::Values(
    // Windows ends a read at its total time-out as done, with no byte.
    CompletionCase{"WindowsTimeOut", 0, 0, true},
    CompletionCase{"WineTimeOut", 0, ERROR_TIMEOUT, true},
    CompletionCase{"AByte", 1, 0, false},
    CompletionCase{"Cancelled", 0, ERROR_OPERATION_ABORTED, false},
    CompletionCase{"LineGone", 0, ERROR_BROKEN_PIPE, false},
    CompletionCase{"DeviceRemoved", 0, ERROR_DEVICE_REMOVED, false}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
