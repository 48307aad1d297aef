#include "heap_count.h"

#include <cstdint>
#include <cstdio>

#include "support/import_patch.h"

extern "C" {
extern void *const HeapCounters[];
extern void *HeapCounterTarget[];
extern uint32_t HeapCounterCalls[];
extern uintptr_t HeapCounterCaller[];
}

namespace {

struct HeapFunction {
    const char *dll;
    const char *name;
    bool allocates;
};

constexpr HeapFunction HeapFunctions[] = {
    {"msvcrt.dll", "malloc", true},         {"msvcrt.dll", "calloc", true},
    {"msvcrt.dll", "realloc", true},        {"msvcrt.dll", "_strdup", true},
    {"msvcrt.dll", "_wcsdup", true},        {"msvcrt.dll", "_aligned_malloc", true},
    {"kernel32.dll", "HeapAlloc", true},    {"kernel32.dll", "HeapReAlloc", true},
    {"kernel32.dll", "LocalAlloc", true},   {"kernel32.dll", "LocalReAlloc", true},
    {"kernel32.dll", "GlobalAlloc", true},  {"kernel32.dll", "GlobalReAlloc", true},
    {"msvcrt.dll", "free", false},          {"msvcrt.dll", "_aligned_free", false},
    {"kernel32.dll", "HeapFree", false},    {"kernel32.dll", "LocalFree", false},
};
constexpr int Count = sizeof HeapFunctions / sizeof HeapFunctions[0];
static_assert(Count == 16, "one stand-in of heap_counters.S per function");

int Counted(bool allocates) {
    int calls = 0;
    for (int i = 0; i < Count; ++i)
        if (HeapFunctions[i].allocates == allocates) calls += static_cast<int>(HeapCounterCalls[i]);
    return calls;
}

}  // namespace

void CountHeapCalls(HMODULE module) {
    ResetHeapCounts();
    for (int i = 0; i < Count; ++i)
        HeapCounterTarget[i] = PatchImport(module, HeapFunctions[i].dll, HeapFunctions[i].name, HeapCounters[i]);
}

void ResetHeapCounts() {
    for (int i = 0; i < Count; ++i) HeapCounterCalls[i] = 0;
}

void StopCountingHeapCalls(HMODULE module) {
    for (int i = 0; i < Count; ++i)
        if (HeapCounterTarget[i] != nullptr)
            PatchImport(module, HeapFunctions[i].dll, HeapFunctions[i].name, HeapCounterTarget[i]);
}

int HeapAllocationsCounted() { return Counted(true); }
int HeapFreesCounted() { return Counted(false); }

std::string HeapCallsDescribed(HMODULE module) {
    std::string text;
    for (int i = 0; i < Count; ++i) {
        if (HeapCounterCalls[i] == 0) continue;
        char line[96];
        std::snprintf(line, sizeof line, " %s x%u (latest from +0x%x)", HeapFunctions[i].name,
                      static_cast<unsigned>(HeapCounterCalls[i]),
                      static_cast<unsigned>(HeapCounterCaller[i] - reinterpret_cast<uintptr_t>(module)));
        text += line;
    }
    return text;
}

std::string HeapFunctionsImported() {
    std::string names;
    for (int i = 0; i < Count; ++i)
        if (HeapCounterTarget[i] != nullptr) names += std::string(names.empty() ? "" : ", ") + HeapFunctions[i].name;
    return names;
}
