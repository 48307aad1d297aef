// The built plug-in attached to and detached from the simulated host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "simhost/simhost.h"
#include "support/host_layout.h"
#include "support/host_log.h"
#include "support/plugin_loader.h"
#include "support/seh_frame.h"


namespace {

// The title as the host must receive it: Mazovia, ą as 0x86, with its NUL.
const std::string TitleBytes("Programowanie urz\x86" "dzenia zbiorczego", 36);
const std::string NewerProgramNeeded = "Wtyczka wymaga nowszego programu!";
const std::string NewerPluginNeeded = "Program wymaga nowszej wtyczki!";

std::vector<unsigned char> DescriptorBytes() {
    unsigned char *d = SimRegisterDescriptor();
    return {d, d + SimDescriptorSize};
}

void SetTableVersion(int16_t version) {
    std::memcpy(SimRegisterDescriptor() + host_layout::DescriptorVersion, &version, sizeof version);
}

class AttachTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        SimSetSetting("KVXBox", "Pytaj", "1");  // no installation notice unless a test asks
        ASSERT_NE(plugin.Entry(), nullptr);
    }
    int32_t Attach(char *title = nullptr) { return plugin.Entry()(SimHostQuery, title); }
    int32_t Detach(char *title = nullptr) { return plugin.Entry()(nullptr, title); }

    LoadedPlugin plugin;
};

TEST_F(AttachTest, WritesExactlyTheTitleAndNothingBehindIt) {
    char buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(Attach(buffer), 0);
    EXPECT_EQ(std::string(buffer, 36), TitleBytes);
    EXPECT_EQ(std::string(buffer + 36, sizeof buffer - 36), std::string(sizeof buffer - 36, 0x5A));
}

TEST_F(AttachTest, WithoutTitleBufferAttachesTheSameWay) {
    EXPECT_EQ(Attach(nullptr), 0);
    std::vector<int32_t> withoutBuffer = HostOrdinals();
    Detach();
    SimClearCalls();
    char buffer[36];
    EXPECT_EQ(Attach(buffer), 0);
    std::vector<int32_t> withBuffer = HostOrdinals();
    EXPECT_EQ(withBuffer, withoutBuffer);
}

TEST_F(AttachTest, DetachWithoutAttachAnswersZeroAndTouchesNothing) {
    std::vector<unsigned char> before = DescriptorBytes();
    // The title argument of a detach is never looked at: an unreadable one shows it.
    auto *unreadable = static_cast<char *>(SimGuardedBlock(16)) + 16;
    EXPECT_EQ(Detach(unreadable), 0);
    EXPECT_EQ(Detach(unreadable), 0);
    EXPECT_EQ(SimCallCount(), 0);
    EXPECT_EQ(DescriptorBytes(), before);
}

TEST_F(AttachTest, SecondDetachDoesNothing) {
    void *hostHandler = HandlerInDescriptor();
    ASSERT_EQ(Attach(), 0);
    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(HandlerInDescriptor(), hostHandler);
    int calls = SimCallCount();
    std::vector<unsigned char> after = DescriptorBytes();
    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(SimCallCount(), calls);
    EXPECT_EQ(DescriptorBytes(), after);
}

int SecondQueryCalls;
intptr_t HOST_CALLER_POPS SecondQuery(int32_t request, intptr_t argument) {
    ++SecondQueryCalls;
    return SimHostQuery(request, argument);
}

TEST_F(AttachTest, SecondAttachKeepsTheFirstHookAndUsesTheSecondQuery) {
    ASSERT_EQ(Attach(), 0);
    void *hooked = HandlerInDescriptor();
    SecondQueryCalls = 0;
    EXPECT_EQ(plugin.Entry()(SecondQuery, nullptr), 0);
    EXPECT_EQ(SecondQueryCalls, 1);
    EXPECT_EQ(HandlerInDescriptor(), hooked);
    EXPECT_EQ(HostCallsOf(52256).size(), 1u);
    // Removal puts back the host's handler, not the plug-in's own.
    Detach();
    EXPECT_EQ(HandlerInDescriptor(), reinterpret_cast<void *>(SimHostTableHandler));
}

TEST_F(AttachTest, InstallsItsHandlerAndDetachRestoresTheHostsExactly) {
    void *hostHandler = HandlerInDescriptor();
    ASSERT_EQ(Attach(), 0);
    void *installed = HandlerInDescriptor();
    EXPECT_NE(installed, hostHandler);
    EXPECT_TRUE(plugin.Contains(installed));
    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(HandlerInDescriptor(), hostHandler);
}

TEST_F(AttachTest, AttachAfterDetachSavesTheHostsHandlerAfresh) {
    ASSERT_EQ(Attach(), 0);
    Detach();
    // The host has changed its handler meanwhile; the next removal must bring back the new one.
    void *changed = reinterpret_cast<void *>(0x12345678);
    std::memcpy(SimRegisterDescriptor() + host_layout::DescriptorHandler, &changed, sizeof changed);
    ASSERT_EQ(Attach(), 0);
    EXPECT_TRUE(plugin.Contains(HandlerInDescriptor()));
    Detach();
    EXPECT_EQ(HandlerInDescriptor(), changed);
}

TEST_F(AttachTest, InstalledHandlerPassesOtherCommandsToTheHostsHandler) {
    SimScript()->hostHandlerResult = 0x7FFF1234;
    ASSERT_EQ(Attach(), 0);
    auto handler = reinterpret_cast<TableHandler>(HandlerInDescriptor());
    int state = 5;
    SimClearCalls();
    EXPECT_EQ(handler(0x1234, -3, &state, 4, 5, 6, 7, 8, 9, -10, 11), 0x7FFF1234);
    std::vector<SimCall> forwarded = HostCallsOf(SimHostHandlerCall);
    ASSERT_EQ(forwarded.size(), 1u);
    const uint32_t expected[] = {0x1234, static_cast<uint32_t>(-3), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state)),
                                 4, 5, 6, 7, 8, 9, static_cast<uint32_t>(-10), 11};
    EXPECT_EQ(std::vector<uint32_t>(forwarded[0].args, forwarded[0].args + 11),
              std::vector<uint32_t>(std::begin(expected), std::end(expected)));
}

// Capability flags and build dates: which hosts the plug-in accepts.
struct HostCase {
    const char *name;
    intptr_t capabilityFlags;
    const char *buildDate;
    int32_t result;
    bool dateAsked;
};

class HostFitTest : public AttachTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostFitTest, AcceptsOrRefusesWithItsMessage) {
    const HostCase &c = GetParam();
    SimScript()->capabilityFlags = c.capabilityFlags;
    std::strcpy(SimScript()->buildDate, c.buildDate);
    std::vector<unsigned char> before = DescriptorBytes();
    char title[64];
    std::memset(title, 0x5A, sizeof title);
    EXPECT_EQ(Attach(title), c.result);
    EXPECT_EQ(std::string(title, 36), TitleBytes) << "written whether the host fits or not";

    std::vector<SimCall> queries = HostCallsOf(SimQueryCall);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].args[0], 1u);
    EXPECT_EQ(queries[0].args[1], 1u);

    std::vector<SimCall> dates = HostCallsOf(52006);
    if (c.dateAsked) {
        ASSERT_EQ(dates.size(), 2u);
        EXPECT_EQ(dates[0].args[0], 0u);  // the host's own date first
        EXPECT_STREQ(dates[1].text[0], "Nov 22 2006");
    } else {
        EXPECT_TRUE(dates.empty());
    }

    std::vector<SimCall> messages = HostCallsOf(52030);
    if (c.result == 0) {
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(plugin.Contains(HandlerInDescriptor()));
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text[0], NewerProgramNeeded);
        EXPECT_EQ(DescriptorBytes(), before);
        EXPECT_TRUE(HostCallsOf(52256).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostFitTest, ::testing::Values(
    HostCase{"CurrentHost", 1, "Dec 18 2026", 0, true},
    HostCase{"OtherFlagsBesideBitZero", 0x7F, "Dec 18 2026", 0, true},
    HostCase{"CapabilityFlagsZero", 0, "Dec 18 2026", -1, false},
    HostCase{"EvenCapabilityFlags", 0x7E, "Dec 18 2026", -1, false},
    HostCase{"BuiltOnTheOldestDate", 1, "Nov 22 2006", 0, true},
    HostCase{"BuiltOneDayEarlier", 1, "Nov 21 2006", -1, true},
    // Dates a month and more away, and across the turn of the year.
    HostCase{"BuiltTheMonthBefore", 1, "Oct 31 2006", -1, true},
    HostCase{"BuiltTheMonthAfter", 1, "Dec 01 2006", 0, true},
    HostCase{"BuiltTheJanuaryAfter", 1, "Jan 15 2007", 0, true},
    HostCase{"BuiltYearsEarlier", 1, "Jan 01 1999", -1, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Register tables of another version: the STOP box, then the second message.
class TableVersionTest : public AttachTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(TableVersionTest, RefusesAndLeavesTheDescriptorUntouched) {
    SetTableVersion(GetParam());
    std::vector<unsigned char> before = DescriptorBytes();
    char title[36];
    std::memset(title, 0x5A, sizeof title);
    EXPECT_EQ(Attach(title), -1);
    EXPECT_EQ(std::string(title, sizeof title), TitleBytes);
    EXPECT_EQ(DescriptorBytes(), before);

    std::vector<int32_t> boxes;
    for (int32_t ordinal : HostOrdinals())
        if (ordinal == 52029 || ordinal == 52030) boxes.push_back(ordinal);
    EXPECT_EQ(boxes, (std::vector<int32_t>{52029, 52030}));

    SimCall stop = HostCallsOf(52029).at(0);
    EXPECT_STREQ(stop.text[0], "STOP!");
    EXPECT_EQ(stop.args[2], 1u);
    EXPECT_EQ(stop.args[4], 622u);
    EXPECT_EQ(static_cast<int32_t>(stop.args[5]), GetParam());
    EXPECT_STREQ(stop.text[1],
                 "Wersje tabeli \x02%s\x01 w programie i we wtyczce\nnie pasuj\x86 do siebie (WT:%d, HX:%d)!\n\n\n"
                 "Wtyczka \x02%s\x01\nNIE zostanie za\x92" "adowana!");
    std::string shown = "Wersje tabeli \x02tabkasa_wys\x01 w programie i we wtyczce\nnie pasuj\x86 do siebie (WT:622, HX:" +
                        std::to_string(GetParam()) + ")!\n\n\nWtyczka \x02" + TitleBytes.substr(0, 35) +
                        "\x01\nNIE zostanie za\x92" "adowana!";
    EXPECT_EQ(stop.text[2], shown);
    EXPECT_EQ(HostCallsOf(52030).at(0).text[0], NewerPluginNeeded);
}

INSTANTIATE_TEST_SUITE_P(Versions, TableVersionTest, ::testing::Values(621, 623, -622, 0),
                         [](const auto &info) { return "Version" + std::to_string(info.index); });

TEST_F(AttachTest, NoDescriptorRefusesWithTheNewerPluginMessageAlone) {
    SimScript()->noDescriptor = true;
    char title[36];
    std::memset(title, 0x5A, sizeof title);
    EXPECT_EQ(Attach(title), -1);
    EXPECT_EQ(std::string(title, sizeof title), TitleBytes);
    EXPECT_TRUE(HostCallsOf(52029).empty());
    std::vector<SimCall> messages = HostCallsOf(52030);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text[0], NewerPluginNeeded);
    // Nothing was installed, so a detach has nothing to put back.
    SimScript()->noDescriptor = false;
    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(HandlerInDescriptor(), reinterpret_cast<void *>(SimHostTableHandler));
}

TEST_F(AttachTest, RefusedLaterAttachKeepsTheEarlierHook) {
    ASSERT_EQ(Attach(), 0);
    void *hooked = HandlerInDescriptor();
    SimScript()->capabilityFlags = 0;
    EXPECT_EQ(Attach(), -1);
    EXPECT_EQ(HandlerInDescriptor(), hooked);
}

// A fault inside the plug-in reaches the host's handler as the system raised it.
struct AttachCall {
    PluginEntryFunction entry;
    int32_t result;
};

void AttachUnderFrame(void *argument) {
    auto *call = static_cast<AttachCall *>(argument);
    call->result = call->entry(SimHostQuery, nullptr);
}

TEST_F(AttachTest, FaultInsideThePluginReachesTheHostsHandlerUnchanged) {
    SimScript()->unreadableDescriptor = true;
    AttachCall call{plugin.Entry(), 12345};
    SehCatch caught{};
    EXPECT_EQ(CallEndingOnException(AttachUnderFrame, &call, &caught), 1);
    EXPECT_EQ(caught.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_TRUE(plugin.Contains(caught.address));
    EXPECT_EQ(call.result, 12345);
}

}  // namespace
