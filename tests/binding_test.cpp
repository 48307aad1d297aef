// The binding table: its layout, and the first call of an entry as the
// caller and the host function see it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostapi/host_binding.h"
#include "hostapi/host_binding_table.h"
#include "hostapi/module_state.h"
#include "plugin/plugin_entry.h"
#include "simhost/simhost.h"
#include "support/binding_table.h"
#include "support/import_patch.h"
#include "support/probe_call.h"

// Checks the host binding table from two sides: the bytes of each entry, and what a call through
// an entry does to registers, stack and slot. The first call through an entry looks up the host
// function and leaves its address in the slot, and later calls jump straight there. The fixture
// puts a counting function in place of the GetProcAddress import, so a test can tell a call that
// binds from one that is already bound. Slots keep their contents between tests, so a test of a
// first call needs an entry not called before.
extern "C" void HostEntry_20001() __asm__("HostEntry_20001");
extern "C" void HostEntry_20002() __asm__("HostEntry_20002");
extern "C" void HostEntry_20778() __asm__("HostEntry_20778");
extern "C" void HostEntry_20778_2() __asm__("HostEntry_20778_2");

namespace {

int Lookups;
FARPROC (WINAPI *RealGetProcAddress)(HMODULE, LPCSTR);
FARPROC WINAPI CountingGetProcAddress(HMODULE module, LPCSTR name) {
    ++Lookups;
    return RealGetProcAddress(module, name);
}

class BindingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FindHostModule();
        RealGetProcAddress = ReplaceOwnKernel32Import("GetProcAddress", CountingGetProcAddress);
    }
    // Puts the real function back, because the fixture's derived suite runs the set-up again: it
    // would otherwise save the counting function as the real one, which would then call itself
    // without end.
    static void TearDownTestSuite() { ReplaceOwnKernel32Import("GetProcAddress", RealGetProcAddress); }
    void SetUp() override { SimReset(); }
};

TEST_F(BindingTest, EveryEntryIsACallOfItsBinderThenOneIndirectJumpThroughItsOwnSlot) {
    for (int i = 0; i < HostBindingEntryCount; ++i) {
        const unsigned char *binder = HostBindingEntries + HostBindingEntryBytes * i;
        const unsigned char *t = binder + HostBindingTrampolineOffset;
        void **slot;
        // Copied bytewise, since an address inside code need not be aligned.
        std::memcpy(&slot, t + HostBindingTrampolineSlotOffset, sizeof slot);
        ASSERT_EQ(binder[0], 0xE8) << "entry " << i;
        ASSERT_EQ(t[0], 0xFF) << "entry " << i;
        // FF 25 is a jump through a 32-bit absolute address, so the operand read above is the
        // address of the slot and not of the host function.
        ASSERT_EQ(t[1], 0x25) << "entry " << i;
        ASSERT_EQ(slot, &HostBindingSlots[i]) << "entry " << i;
    }
}

// The host function finds everything as the caller left it, on the first
// call through the binder and on later calls straight through the slot.
struct ProbeCase {
    const char *name;
    uint16_t ordinal;
    void (*trampoline)();
    // Bytes of arguments the host function pops on return; 0 where the caller cleans up.
    uint32_t calleeRemoves;
};

class TransparencyTest : public BindingTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(TransparencyTest, HostFunctionSeesTheCallersRegistersAndStack) {
    const ProbeCase &c = GetParam();
    void **slot = SlotOf(c.trampoline);
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call == 0 ? "first call" : "later call");
        ProbeCall probe{};
        Lookups = 0;
        uint32_t result = CallWithKnownRegisters(c.trampoline, &probe);
        const SimProbeSeen &seen = *SimProbe();
        EXPECT_EQ(seen.eax, 0xA0000001u);
        ExpectCallersFrame(probe, seen);
        // With the arguments at 0x1000, the stack pointer comes back as 0x1008 from 20001 and as
        // 0x1000 from 20002.
        EXPECT_EQ(probe.espAfter, probe.argumentsEsp + c.calleeRemoves);
        EXPECT_EQ(result, 0x600DCA11u);
        // Checked before the next line, whose own GetProcAddress call may pass through the
        // counting import too.
        EXPECT_EQ(Lookups, call == 0 ? 1 : 0);
        EXPECT_EQ(*slot, reinterpret_cast<void *>(GetProcAddress(HostModule, MAKEINTRESOURCEA(c.ordinal))));
    }
}

INSTANTIATE_TEST_SUITE_P(Conventions, TransparencyTest, ::testing::Values(
    ProbeCase{"CalleeRemovesArguments", 20001, HostEntry_20001, 8},
    ProbeCase{"ListCallerRemoves", 20002, HostEntry_20002, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BindingTest, TheTwoEntriesOfADoubledOrdinalBindSeparately) {
    void **first = SlotOf(HostEntry_20778);
    void **second = SlotOf(HostEntry_20778_2);
    ASSERT_EQ(second, first + 1);
    // Kept before the first entry is called, to show below that binding one entry leaves its
    // neighbour's slot alone.
    void *secondBinder = *second;
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(HostEntry_20778)(), 20778);
    EXPECT_EQ(*first, reinterpret_cast<void *>(GetProcAddress(HostModule, MAKEINTRESOURCEA(20778))));
    EXPECT_EQ(*second, secondBinder);
    Lookups = 0;
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(HostEntry_20778_2)(), 20778);
    EXPECT_EQ(Lookups, 1);
    EXPECT_EQ(*second, *first);
}

TEST_F(BindingTest, DetachAndAttachLeaveEverySlotAsItWas) {
    SimSetSetting("KVXBox", "Pytaj", "1");
    ASSERT_EQ(PluginEntry(SimHostQuery, nullptr), 0);
    // Taken after the first attach, so a slot that the detach or the second attach changed would
    // show as a difference.
    std::vector<void *> bound(HostBindingSlots, HostBindingSlots + HostBindingEntryCount);
    PluginEntry(nullptr, nullptr);
    ASSERT_EQ(PluginEntry(SimHostQuery, nullptr), 0);
    PluginEntry(nullptr, nullptr);
    EXPECT_EQ(std::vector<void *>(HostBindingSlots, HostBindingSlots + HostBindingEntryCount), bound);
}

}  // namespace
