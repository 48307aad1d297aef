// The memory that the plug-in takes, counted for the whole process at the
// allocators' own code: while it is loaded, while the host attaches it, has
// it send 1,000 records and detaches it, and while it is unloaded.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "benchmarks.h"
#include "heap_count.h"
#include "measure.h"
#include "simhost/simhost.h"
#include "support/pe_image.h"

namespace {

constexpr int TransferRecords = 1000;

void *volatile Kept;
void *volatile None;  // null, which the compiler cannot see

// One call of each allocator, made by this program, the last one inside the
// C runtime: each must be counted once, at the allocator it called, with its
// free, for this program.
struct Probe {
    const char *called, *countedAt;
    void (*allocateAndFree)();
};
const Probe Probes[] = {
    {"malloc", "malloc", [] { Kept = std::malloc(16); std::free(Kept); }},
    {"calloc", "calloc", [] { Kept = std::calloc(2, 8); std::free(Kept); }},
    {"realloc", "realloc", [] { Kept = std::realloc(None, 16); std::free(Kept); }},
    {"HeapAlloc", "HeapAlloc", [] { Kept = HeapAlloc(GetProcessHeap(), 0, 16); HeapFree(GetProcessHeap(), 0, Kept); }},
    {"HeapCreate", "HeapCreate", [] { HANDLE heap = HeapCreate(0, 0, 0); HeapDestroy(heap); }},
    {"VirtualAlloc", "VirtualAlloc", [] {
         Kept = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
         VirtualFree(Kept, 0, MEM_RELEASE);
     }},
    {"LocalAlloc", "LocalAlloc", [] { Kept = LocalAlloc(LMEM_FIXED, 16); LocalFree(Kept); }},
    {"GlobalAlloc", "GlobalAlloc", [] { Kept = GlobalAlloc(GMEM_FIXED, 16); GlobalFree(Kept); }},
    {"_strdup", "malloc", [] { Kept = _strdup("copied"); std::free(Kept); }},
};

bool EveryProbeCounted() {
    bool all = true;
    for (const Probe &probe : Probes) {
        CountAllocationsFor(GetModuleHandleA(nullptr));
        probe.allocateAndFree();
        int countedAt = AllocationsCountedAt(probe.countedAt);
        AllocationCount count = AllocationsCounted();
        if (count.made == 1 && count.freed == 1 && countedAt == 1) continue;
        std::printf("the counters saw%s and %d frees for this program's call of %s, not one %s and one free\n",
                    count.calls.c_str(), count.freed, probe.called, probe.countedAt);
        all = false;
    }
    return all;
}

// One row: the allocations made for the plug-in, those of the whole process
// beside them, and the goal when the phase has one: none, or no more than
// the floor's (floor not null) for a phase whose required steps allocate.
void PrintPhase(const char *figure, const AllocationCount &count, bool goal, const AllocationCount *floor = nullptr) {
    char made[32], process[32], least[32] = "-";
    std::snprintf(made, sizeof made, "%d", count.made);
    std::snprintf(process, sizeof process, "process: %d", count.process);
    int allowed = 0;
    if (floor != nullptr) {
        allowed = floor->made + floor->untraced;
        std::snprintf(least, sizeof least, "%d", allowed);
    }
    std::string verdict = goal ? GoalVerdict(count.made + count.untraced, allowed, "%.0f") : "(for comparison)";
    std::printf("%-52s %-24s %-24s %-20s %s (%d frees", figure, made, process, least, verdict.c_str(), count.freed);
    if (count.untraced > 0) std::printf(", %d allocations untraced", count.untraced);
    std::printf(")%s\n", count.calls.c_str());
    std::fflush(stdout);
}

}  // namespace

bool BenchHeap() {
    std::string path = SHIPPED_PLUGIN;
    std::optional<PeImage> image = PeImage::Read(path);
    if (!image) {
        std::printf("cannot read %s\n", path.c_str());
        return false;
    }
    const IMAGE_OPTIONAL_HEADER32 &header = image->Headers().OptionalHeader;
    ResetQuietHost();
    HoldRecords(TransferRecords);
    if (!StartCountingAllocations()) return false;
    if (!EveryProbeCounted()) {
        StopCountingAllocations();
        return false;
    }

    // The floor of the load: the minimal DLL, which makes only the lookup of
    // the host's module by its bare name that the plug-in's load must make
    // (under Wine that lookup takes, and gives back, a block of its own to
    // add ".dll" to the name).
    std::string minimalPath = BesideProgram("bench_minimal.dll");
    std::optional<PeImage> minimalImage = PeImage::Read(minimalPath);
    if (!minimalImage) {
        std::printf("cannot read %s\n", minimalPath.c_str());
        StopCountingAllocations();
        return false;
    }
    CountAllocationsFor(minimalImage->Headers().OptionalHeader.ImageBase,
                        minimalImage->Headers().OptionalHeader.SizeOfImage);
    HMODULE minimal = LoadLibraryA(minimalPath.c_str());
    AllocationCount minimalLoad = AllocationsCounted();
    if (minimal == nullptr) {
        std::printf("cannot load %s\n", minimalPath.c_str());
        StopCountingAllocations();
        return false;
    }
    FreeLibrary(minimal);

    // The image's range is known from its file before it is loaded, where
    // nothing else is in the way.
    CountAllocationsFor(header.ImageBase, header.SizeOfImage);
    HMODULE module = LoadLibraryA(path.c_str());
    AllocationCount load = AllocationsCounted();
    PluginEntryFunction entry = EntryOf(module);
    bool atBase = reinterpret_cast<uintptr_t>(module) == header.ImageBase;
    char title[64];
    CountAllocationsFor(header.ImageBase, header.SizeOfImage);
    bool attached = entry != nullptr && atBase && entry(SimHostQuery, title) == 0;
    AllocationCount attach = AllocationsCounted();
    CountAllocationsFor(header.ImageBase, header.SizeOfImage);
    if (attached) SendGoodsToTable();
    bool sent = SimSentLineCount() == TransferRecords;
    AllocationCount transfer = AllocationsCounted();
    CountAllocationsFor(header.ImageBase, header.SizeOfImage);
    if (attached) entry(nullptr, nullptr);
    AllocationCount detach = AllocationsCounted();
    CountAllocationsFor(header.ImageBase, header.SizeOfImage);
    FreeLibrary(module);
    AllocationCount unload = AllocationsCounted();
    StopCountingAllocations();

    if (!attached || !sent) {
        std::printf("the plug-in did not load at its preferred base, attach or send its %d lines\n", TransferRecords);
        return false;
    }
    PrintPhase("5a heap: load (floor: the minimal DLL's load)", load, true, &minimalLoad);
    PrintPhase("5b heap: attach", attach, true);
    PrintPhase("5c heap: 1,000 records sent", transfer, true);
    PrintPhase("5d heap: detach", detach, true);
    PrintPhase("5e heap: unload", unload, true);
    return true;
}
