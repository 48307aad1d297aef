// What a process holds of the system's resources, taken at one moment, so
// that a long run can show that none of them grows: handles, TLS indexes,
// window-system objects and memory.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

// Wine 8 answers 0 to GetProcessHandleCount and GetGuiResources (its own
// stubs), so each has a stand-in that Wine does keep: the handle that a new
// one gets (Wine hands out the lowest free), and the windows of the thread.
struct ProcessResources {
    DWORD handles;             // GetProcessHandleCount
    HANDLE firstFreeHandle;    // the handle a new event gets
    DWORD firstFreeTls;        // the lowest free TLS index, which the system hands out next
    DWORD userObjects;         // GetGuiResources
    DWORD gdiObjects;
    DWORD threadWindows;       // the windows of the calling thread
    std::size_t heapBytes;     // bytes in use in every heap of the process
    std::size_t heapBlocks;
    std::size_t privateBytes;  // committed private memory, region by region

    bool operator==(const ProcessResources &) const = default;
};

// The first call brings up what the counting itself needs (the window
// system's part of the thread): take a first look before the one to compare.
ProcessResources TakeProcessResources();

// "handles 12 -> 12, TLS ..." for a report of a run.
std::string ResourceChange(const ProcessResources &before, const ProcessResources &after);
