/*
 * Measures what the process holds at one moment, so that two snapshots can be set side by side as
 * one line of text. TakeProcessResources asks the system for counts, probes for the next handle
 * and TLS index, and then walks the heaps and the address space. Windows are counted for the
 * calling thread only, so both snapshots should come from the same thread.
 */
#include "support/process_resources.h"

#include <sstream>
#include <vector>

namespace {

void AddHeap(HANDLE heap, ProcessResources &resources) {
    // The lock keeps other threads from changing the heap during the walk; a heap that cannot be
    // locked is left out of the totals.
    if (!HeapLock(heap)) return;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
            resources.heapBytes += entry.cbData;
            ++resources.heapBlocks;
        }
    HeapUnlock(heap);
}

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<DWORD *>(count);
    return TRUE;
}

std::size_t CommittedPrivateBytes() {
    std::size_t bytes = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char *at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char *>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
        // An end at or below at means that the address wrapped round, and going on would start
        // again from the bottom.
        if (static_cast<const char *>(region.BaseAddress) + region.RegionSize <= at) break;
    }
    return bytes;
}

}  // namespace

ProcessResources TakeProcessResources() {
    ProcessResources resources{};
    GetProcessHandleCount(GetCurrentProcess(), &resources.handles);
    // Only the handle's value is kept, as a sign of which one is handed out next.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(event);
    resources.firstFreeHandle = event;
    DWORD tls = TlsAlloc();
    TlsFree(tls);
    resources.firstFreeTls = tls;
    resources.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    resources.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    // The first call just asks for the number; 16 spare places allow for heaps that appear before
    // the second.
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps) AddHeap(heap, resources);
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&resources.threadWindows));
    resources.privateBytes = CommittedPrivateBytes();
    return resources;
}

std::string ResourceChange(const ProcessResources &before, const ProcessResources &after) {
    std::ostringstream out;
    out << "handles " << before.handles << " -> " << after.handles << ", first free handle " << before.firstFreeHandle
        << " -> " << after.firstFreeHandle << ", first free TLS index " << before.firstFreeTls
        << " -> " << after.firstFreeTls << ", USER objects " << before.userObjects << " -> " << after.userObjects
        << ", GDI objects " << before.gdiObjects << " -> " << after.gdiObjects << ", thread windows "
        << before.threadWindows << " -> " << after.threadWindows << ", heap " << before.heapBytes
        << " B in " << before.heapBlocks << " blocks -> " << after.heapBytes << " B in " << after.heapBlocks
        << " blocks, committed private " << before.privateBytes / 1024 << " KiB -> " << after.privateBytes / 1024 << " KiB";
    return out.str();
}
