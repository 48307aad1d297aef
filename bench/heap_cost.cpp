// The heap allocations that the plug-in makes while the host attaches it,
// has it send 1,000 records and detaches it, counted through its imports.
#include <cstdio>
#include <cstdlib>

#include "benchmarks.h"
#include "heap_count.h"
#include "simhost/simhost.h"

namespace {

constexpr int TransferRecords = 1000;

void *volatile Kept;

// The counters must see an allocation where there is one: this program's
// own call of malloc goes through its own import table.
bool CountersSeeAnAllocation() {
    HMODULE self = GetModuleHandleA(nullptr);
    CountHeapCalls(self);
    Kept = std::malloc(16);
    std::free(Kept);
    int seen = HeapAllocationsCounted();
    StopCountingHeapCalls(self);
    return seen == 1;
}

struct Phase {
    int allocations, frees;
    std::string calls;
};

Phase PhaseCounted(HMODULE module) { return {HeapAllocationsCounted(), HeapFreesCounted(), HeapCallsDescribed(module)}; }

void PrintPhase(const char *figure, const Phase &phase) {
    std::printf("%-52s %-24d %-24s %-20s <= 0 %s (%d frees)%s\n", figure, phase.allocations, "0", "-",
                phase.allocations == 0 ? "met" : "MISSED", phase.frees, phase.calls.c_str());
}

}  // namespace

bool BenchHeap() {
    if (!CountersSeeAnAllocation()) {
        std::printf("the heap counters missed this program's own allocation\n");
        return false;
    }
    ResetQuietHost();
    HoldRecords(TransferRecords);
    HMODULE module = LoadLibraryA(BesideProgram("kvx_manager.dll").c_str());
    PluginEntryFunction entry = EntryOf(module);
    if (entry == nullptr) {
        std::printf("the plug-in does not load\n");
        return false;
    }
    CountHeapCalls(module);
    char title[64];
    bool attached = entry(SimHostQuery, title) == 0;
    Phase attach = PhaseCounted(module);
    ResetHeapCounts();
    if (attached) SendGoodsToTable();
    bool sent = SimSentLineCount() == TransferRecords;
    Phase transfer = PhaseCounted(module);
    ResetHeapCounts();
    entry(nullptr, nullptr);
    Phase detach = PhaseCounted(module);
    StopCountingHeapCalls(module);
    std::string imported = HeapFunctionsImported();
    FreeLibrary(module);
    if (!attached || !sent) {
        std::printf("the plug-in did not attach or did not send its %d lines\n", TransferRecords);
        return false;
    }
    PrintPhase("5a heap allocations by the plug-in: attach", attach);
    PrintPhase("5b heap allocations by the plug-in: 1,000 sent", transfer);
    PrintPhase("5c heap allocations by the plug-in: detach", detach);
    std::printf("   counted through its imports of %s\n", imported.c_str());
    return true;
}
