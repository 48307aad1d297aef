// What a call of a bound host service costs against a plain indirect call,
// and what the first call of an entry costs against a bare lookup.
#include "benchmarks.h"

#include <windows.h>

#include <cstdio>

#include "hostapi/host_binding.h"
#include "hostapi/host_calls.h"
#include "hostapi/module_state.h"
#include "measure.h"
#include "support/binding_table.h"

extern "C" {
void HostEntry_20003() __asm__("HostEntry_20003");
void HostEntry_52359() __asm__("HostEntry_52359");
void CallThroughPointer(void **pointer, uint32_t count);
void CallKeepingStack(void **pointer, uint32_t count);
void CallTarget(void (*target)(), uint32_t count);
extern void *HandJumpSlot;
extern void (*const HandJumps[64])();
}

namespace {

// The host's function that does nothing: removes two arguments, answers 0.
constexpr int NothingOrdinal = 20003;
using Nothing = int32_t __stdcall(uint32_t, uint32_t);

// A round of a call path is the fastest of its chunks of ChunkCalls calls.
constexpr uint32_t ChunkCalls = 1u << 16;
constexpr int ChunksPerRound = 24;
constexpr int CallRounds = 21;
// A round of the first call is the fastest of its chunks of ChunkBinds binds.
constexpr int ChunkBinds = 200;
constexpr int BindChunksPerRound = 10;
constexpr int BindRounds = 21;

void *PlainPointer;    // the floor's pointer, as an import's address is held
void (*HandJump)();    // jmp *HandJumpSlot, aligned as the table's trampoline
void **NothingSlot;    // the table's slot of 20003
void *NothingBinder;   // what that slot held at load
double MicrosecondTicks;

// Calls of 52359 as the plug-in's own code makes them.
void CallSiteLoop(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Host52359(reinterpret_cast<const char *>(1), 2);
}

double CallSiteCall() {
    return TicksOf([] { CallSiteLoop(ChunkCalls); }) / ChunkCalls;
}
double PlainCall() {
    return TicksOf([] { CallThroughPointer(&PlainPointer, ChunkCalls); }) / ChunkCalls;
}
double SlotCall() {
    return TicksOf([] { CallThroughPointer(NothingSlot, ChunkCalls); }) / ChunkCalls;
}
double TrampolineCall() {
    return TicksOf([] { CallTarget(HostEntry_20003, ChunkCalls); }) / ChunkCalls;
}
double HandJumpCall() {
    return TicksOf([] { CallTarget(HandJump, ChunkCalls); }) / ChunkCalls;
}
double SlotCallKeepingStack() {
    return TicksOf([] { CallKeepingStack(NothingSlot, ChunkCalls); }) / ChunkCalls;
}

// The first call of the entry, again and again: its slot is put back to the
// binder before each call, so that each call looks the function up and binds.
double FirstCall() {
    return TicksOf([] {
        auto trampoline = reinterpret_cast<Nothing *>(HostEntry_20003);
        for (int i = 0; i < ChunkBinds; ++i) {
            *NothingSlot = NothingBinder;
            trampoline(1, 2);
        }
    }) / ChunkBinds / MicrosecondTicks;
}

double BareLookup() {
    return TicksOf([] {
        for (int i = 0; i < ChunkBinds; ++i) {
            FARPROC volatile found = GetProcAddress(HostModule, MAKEINTRESOURCEA(NothingOrdinal));
            (void)found;
        }
    }) / ChunkBinds / MicrosecondTicks;
}

}  // namespace

bool BenchCallPaths(double ticksPerMicrosecond) {
    MicrosecondTicks = ticksPerMicrosecond;
    FindHostModule();
    PlainPointer = reinterpret_cast<void *>(GetProcAddress(HostModule, MAKEINTRESOURCEA(NothingOrdinal)));
    if (PlainPointer == nullptr) {
        std::printf("the host does not export %d\n", NothingOrdinal);
        return false;
    }
    NothingSlot = SlotOf(HostEntry_20003);
    NothingBinder = *NothingSlot;
    // The plug-in's calls of 52359 reach the same function through its slot
    // while the calls are measured.
    void **sendSlot = SlotOf(HostEntry_52359);
    void *sendBinder = *sendSlot;
    *sendSlot = PlainPointer;
    HandJumpSlot = PlainPointer;
    HandJump = HandJumps[reinterpret_cast<uintptr_t>(HostEntry_20003) % 64];
    if (reinterpret_cast<Nothing *>(HostEntry_20003)(1, 2) != 0 || *NothingSlot != PlainPointer) {
        std::printf("the entry of %d did not bind to the host's function\n", NothingOrdinal);
        return false;
    }

    auto calls = RunSideBySide(CallRounds, ChunksPerRound, {PlainCall, CallSiteCall, SlotCall, SlotCallKeepingStack,
                                            TrampolineCall, HandJumpCall});
    const auto &plain = calls[0], &callSite = calls[1], &slot = calls[2], &slotKeepingStack = calls[3],
               &trampoline = calls[4], &handJump = calls[5];
    PrintRow("1a bound call: plug-in's call site / call [pointer]", "cyc", callSite, plain, 1.05);
    PrintRow("1b bound call: call [slot] / call [pointer]", "cyc", slot, plain, 1.05);
    PrintRow("1c trampoline / hand-written jmp [slot]", "cyc", trampoline, handJump, 1.05);
    PrintRow("1d trampoline / call [pointer]", "cyc", trampoline, plain, 0);
    PrintRow("1e call [slot], esp kept in a register / call [ptr]", "cyc", slotKeepingStack, plain, 0);

    *sendSlot = sendBinder;

    auto binds = RunSideBySide(BindRounds, BindChunksPerRound, {FirstCall, BareLookup});
    PrintRow("2  first call (binding) / GetProcAddress by ordinal", "us", binds[0], binds[1], 1.2);
    return true;
}
