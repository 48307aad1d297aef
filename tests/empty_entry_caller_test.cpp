// A call through an entry that the host lacks and the user did not let
// pass: the plug-in's exception names the ordinal and the return address of
// the call that reached the entry, the place a crash dump or the host's
// filter must point at.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "hostapi/missing_entry.h"
#include "hostapi/module_state.h"
#include "simhost/simhost.h"
#include "support/host_log.h"
#include "support/seh_frame.h"

extern "C" void CallFromKnownPlace(void *entry);
extern "C" const unsigned char KnownPlaceReturn[];

#define ENTRY(name) extern "C" void name() __asm__(#name)
ENTRY(HostEntry_20101);
ENTRY(HostEntry_21294_2);
#undef ENTRY

namespace {

EXCEPTION_RECORD Raised;
LONG CALLBACK NoteRaised(EXCEPTION_POINTERS *pointers) {
    if (pointers->ExceptionRecord->ExceptionCode == EmptyHostEntryException) Raised = *pointers->ExceptionRecord;
    return EXCEPTION_CONTINUE_SEARCH;
}

struct RefusedCase {
    const char *name;
    void (*entry)();
    uint32_t ordinal;
};

std::ostream &operator<<(std::ostream &out, const RefusedCase &c) { return out << c.name; }

class RefusedEntryCaller : public ::testing::TestWithParam<RefusedCase> {
protected:
    static void SetUpTestSuite() {
        FindHostModule();
        handler = AddVectoredExceptionHandler(1, NoteRaised);
    }
    static void TearDownTestSuite() { RemoveVectoredExceptionHandler(handler); }
    void SetUp() override { SimReset(); }
    static inline void *handler;
};

// The first call, which reports the entry, and the calls after it.
TEST_P(RefusedEntryCaller, EveryCallRaisesWithTheCallersReturnAddress) {
    const RefusedCase &c = GetParam();
    SimQueueAnswer(52028, HostAnswerYes);  // not ignored: the entry stays refused
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        Raised = EXCEPTION_RECORD{};
        SehCatch caught{};
        ASSERT_EQ(CallEndingOnException(CallFromKnownPlace, reinterpret_cast<void *>(c.entry), &caught), 1);
        ASSERT_EQ(caught.code, EmptyHostEntryException);
        ASSERT_EQ(Raised.NumberParameters, 2u);
        EXPECT_EQ(Raised.ExceptionInformation[0], c.ordinal);
        EXPECT_EQ(Raised.ExceptionInformation[1], reinterpret_cast<ULONG_PTR>(KnownPlaceReturn));
    }
    EXPECT_EQ(HostCallsOf(52028).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Entries, RefusedEntryCaller, ::testing::Values(
    RefusedCase{"Ordinal20101", HostEntry_20101, 20101},
    // 21294 has two entries; the second stands right after the first.
    RefusedCase{"SecondEntryOf21294", HostEntry_21294_2, 21294}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
