// What a call of a bound host service costs against a plain indirect call,
// and what the first call of an entry costs against a bare lookup.
#include "benchmarks.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "hostapi/host_binding.h"
#include "hostapi/host_calls.h"
#include "hostapi/module_state.h"
#include "measure.h"
#include "support/binding_table.h"

extern "C" {
void HostEntry_20003() __asm__("HostEntry_20003");
void HostEntry_52359() __asm__("HostEntry_52359");
void CallThroughPointer(void **pointer, uint32_t count);
extern void *ImportPointer;
void CallImport(uint32_t count);
void CallImportKeepingStack(uint32_t count);
void CallTarget(void (*target)(), uint32_t count);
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
    return TicksOf([] { CallThroughPointer(&ImportPointer, ChunkCalls); }) / ChunkCalls;
}
double ImportCall() {
    return TicksOf([] { CallImport(ChunkCalls); }) / ChunkCalls;
}
double ImportCallKeepingStack() {
    return TicksOf([] { CallImportKeepingStack(ChunkCalls); }) / ChunkCalls;
}
double SlotCall() {
    return TicksOf([] { CallThroughPointer(NothingSlot, ChunkCalls); }) / ChunkCalls;
}
double TrampolineCall() {
    return TicksOf([] { CallTarget(HostEntry_20003, ChunkCalls); }) / ChunkCalls;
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

// The least a first call must do: look the function up, keep its address
// for the calls after, and call it.
Nothing *volatile LookedUp;
double LookupAndCall() {
    return TicksOf([] {
        for (int i = 0; i < ChunkBinds; ++i) {
            LookedUp = reinterpret_cast<Nothing *>(
                reinterpret_cast<void *>(GetProcAddress(HostModule, MAKEINTRESOURCEA(NothingOrdinal))));
            LookedUp(1, 2);
        }
    }) / ChunkBinds / MicrosecondTicks;
}

}  // namespace

bool BenchCallPaths(double ticksPerMicrosecond) {
    MicrosecondTicks = ticksPerMicrosecond;
    FindHostModule();
    ImportPointer = reinterpret_cast<void *>(GetProcAddress(HostModule, MAKEINTRESOURCEA(NothingOrdinal)));
    if (ImportPointer == nullptr) {
        std::printf("the host does not export %d\n", NothingOrdinal);
        return false;
    }
    NothingSlot = SlotOf(HostEntry_20003);
    NothingBinder = *NothingSlot;
    // The plug-in's calls of 52359 reach the same function through its slot
    // while the calls are measured.
    void **sendSlot = SlotOf(HostEntry_52359);
    void *sendBinder = *sendSlot;
    *sendSlot = ImportPointer;
    if (reinterpret_cast<Nothing *>(HostEntry_20003)(1, 2) != 0 || *NothingSlot != ImportPointer) {
        std::printf("the entry of %d did not bind to the host's function\n", NothingOrdinal);
        return false;
    }

    auto calls = RunSideBySide(CallRounds, ChunksPerRound, {PlainCall, ImportCall, ImportCallKeepingStack, CallSiteCall,
                                            SlotCall, TrampolineCall});
    const auto &plain = calls[0], &import = calls[1], &importKeepingStack = calls[2], &callSite = calls[3],
               &slot = calls[4], &trampoline = calls[5];
    // The call site's floor is an import's call in whichever of its two
    // forms, plain or with esp kept in a register, was the faster in the
    // round: on some processors putting esp back after the call is the
    // cheaper of them.
    std::vector<double> fasterImport;
    for (std::size_t round = 0; round < import.size(); ++round)
        fasterImport.push_back(std::min(import[round], importKeepingStack[round]));
    PrintRow("1a bound call: plug-in's call site / import's, faster", "cyc", callSite, fasterImport, 1.05);
    PrintRow("1b bound call: call [slot] / call [pointer]", "cyc", slot, plain, 1.05);
    PrintRow("1c trampoline / call [pointer]", "cyc", trampoline, plain, 0);
    PrintRow("1d import's call: plain / esp kept in a register", "cyc", import, importKeepingStack, 0);

    *sendSlot = sendBinder;

    auto binds = RunSideBySide(BindRounds, BindChunksPerRound, {FirstCall, LookupAndCall});
    PrintRow("2  first call (binding) / lookup by ordinal + call", "us", binds[0], binds[1], 1.2);
    return true;
}
