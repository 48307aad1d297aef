#include "hostapi/host_binding.h"

#include <windows.h>

#include "hostapi/host_binding_table.h"
#include "hostapi/missing_entry.h"
#include "hostapi/module_state.h"

namespace {

// The guard of the slot's entry: what an entry without a function calls.
// Null for a slot outside the table, which has no guard.
void *GuardOf(void **slot) {
    std::ptrdiff_t index = slot - HostBindingSlots;
    if (index < 0 || index >= HostBindingEntryCount) return nullptr;
    return const_cast<unsigned char *>(HostBindingGuards + HostBindingGuardBytes * index);
}

// The do-nothing function of a service the plug-in calls, of the size that
// the service itself removes; null for any other entry. The number in an
// ordinal is the size for the sized services alone.
void *NullStubOfCalledService(uintptr_t entry) {
    for (const HostCallSize &call : HostCallSizes)
        if (call.ordinal == entry) return NullStubTable[call.calleeBytes / 4];
    return nullptr;
}

}  // namespace

extern "C" void __stdcall BindHostFunction(uintptr_t entry, void **slot) {
    // HostModule goes in as it is: a missing host module is a missing export.
    auto found = reinterpret_cast<void *>(GetProcAddress(HostModule, reinterpret_cast<LPCSTR>(entry)));
    // While the user is asked, a call that reaches the entry again meets its guard.
    *slot = found != nullptr ? found : GuardOf(slot);
    if (found != nullptr) return;
    if (ReportMissingHostEntry(entry, nullptr) != 0) {
        PickNullStub(entry, slot);
        if (void *ownSizeStub = NullStubOfCalledService(entry)) *slot = ownSizeStub;
    }
    if (*slot == nullptr) *slot = GuardOf(slot);
}
