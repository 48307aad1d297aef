// Counts the memory allocations of the whole process, at the allocators'
// own code, and tells those made for one module: the allocations whose
// innermost caller outside the system's modules lies in the module's image,
// whether it called the allocator itself or a function of the system or of
// the C runtime that allocated for it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// Diverts the allocators to counting stand-ins; false, with the reason
// printed, when one cannot be diverted. Until then nothing is counted.
bool StartCountingAllocations();
// Puts the allocators back.
void StopCountingAllocations();

// Counts from zero again, for the image at [base, base + size): it need not
// be loaded yet.
void CountAllocationsFor(uintptr_t base, uint32_t size);
// The same for a loaded module.
void CountAllocationsFor(HMODULE module);

struct AllocationCount {
    int made;          // allocations made for the image
    int freed;         // frees made for it
    int process;       // allocations in the whole process
    int untraced;      // allocations whose callers could not be followed
    std::string calls; // the allocators of those made for the image, each with its latest caller in it
};
AllocationCount AllocationsCounted();
// Of those made for the image, the ones counted at the allocator of that name.
int AllocationsCountedAt(const char *allocator);
