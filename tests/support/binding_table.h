// Reading the binding table from outside, for white-box tests and benchmarks.
#pragma once
#include <cstring>

#include "hostapi/host_binding_table.h"

// The slot that an entry's trampoline (jmp *slot: ff 25 <slot address>) jumps through.
inline void **SlotOf(void (*trampoline)()) {
    void **slot;
    std::memcpy(&slot, reinterpret_cast<const unsigned char *>(trampoline) + HostBindingTrampolineSlotOffset,
                sizeof slot);
    return slot;
}
