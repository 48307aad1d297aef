#include "hostapi/host_binding.h"

#include <windows.h>

#include <cstddef>

#include "hostapi/host_binding_table.h"
#include "hostapi/missing_entry.h"
#include "hostapi/module_state.h"

namespace {

// The do-nothing function of a service the plug-in calls, of the size that
// the service itself removes; null for any other entry. The number in an
// ordinal is the size for the sized services alone.
void *NullStubOfCalledService(uintptr_t entry) {
    for (const HostCallSize &call : HostCallSizes)
        if (call.ordinal == entry) return NullStubTable[call.calleeBytes / 4];
    return nullptr;
}

void MarkRefused(std::size_t index, bool refused) {
    uint32_t bit = uint32_t{1} << (index % 32);
    if (refused)
        HostRefusedEntries[index / 32] |= bit;
    else
        HostRefusedEntries[index / 32] &= ~bit;
}

// What an entry gets that the host lacks. An entry of the table keeps its
// binder, marked: while the user is asked, a call that reaches the entry
// again raises. A slot outside the table has no binder to keep. Apart from
// the lookup, so that a binding that finds its function saves and restores
// no more than the lookup needs.
__attribute__((noinline)) void BindMissingHostFunction(uintptr_t entry, void **slot) {
    std::size_t offset = reinterpret_cast<uintptr_t>(slot) - reinterpret_cast<uintptr_t>(HostBindingSlots);
    std::size_t index = offset / sizeof *slot;
    bool inTable = offset < sizeof HostBindingSlots && offset % sizeof *slot == 0;
    if (inTable)
        MarkRefused(index, true);
    else
        *slot = nullptr;
    if (ReportMissingHostEntry(entry, nullptr) == 0) return;
    void *stub;
    PickNullStub(entry, &stub);
    if (void *ownSizeStub = NullStubOfCalledService(entry)) stub = ownSizeStub;
    if (stub == nullptr) return;
    *slot = stub;
    if (inTable) MarkRefused(index, false);
}

}  // namespace

void PrepareHostBindingSlots() {
    for (int i = 0; i < HostBindingEntryCount; ++i)
        HostBindingSlots[i] = const_cast<unsigned char *>(HostBindingEntries + HostBindingEntryBytes * i);
}

extern "C" void __stdcall BindHostFunction(uintptr_t entry, void **slot) {
    // HostModule goes in as it is: a missing host module is a missing export.
    auto found = reinterpret_cast<void *>(GetProcAddress(HostModule, reinterpret_cast<LPCSTR>(entry)));
    if (found != nullptr)
        *slot = found;
    else
        BindMissingHostFunction(entry, slot);
}
