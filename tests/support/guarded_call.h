// Calling the table handler as the host does, with the caller's frames out
// of reach of a handler that runs over its own: a zone of stack between them
// and the handler's arguments, a canary at its foot (tests/guarded_calls.S).
// The plug-in's image cannot be fenced with inaccessible pages; its frame is
// held by the registers it must keep and by the canary above it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "support/record_offsets.h"

struct GuardedCallSeen {
    uint32_t espBefore, espAfter;  // before the arguments went on, after the handler returned
    uint32_t ebx, esi, edi, ebp;   // as the handler left them
    uint32_t canaryChanged;        // of the canary's words, how many the call changed
};
static_assert(offsetof(GuardedCallSeen, espBefore) == GUARDED_CALL_ESP_BEFORE);
static_assert(offsetof(GuardedCallSeen, espAfter) == GUARDED_CALL_ESP_AFTER);
static_assert(offsetof(GuardedCallSeen, ebx) == GUARDED_CALL_EBX);
static_assert(offsetof(GuardedCallSeen, esi) == GUARDED_CALL_ESI);
static_assert(offsetof(GuardedCallSeen, edi) == GUARDED_CALL_EDI);
static_assert(offsetof(GuardedCallSeen, ebp) == GUARDED_CALL_EBP);
static_assert(offsetof(GuardedCallSeen, canaryChanged) == GUARDED_CALL_CANARY_CHANGED);
static_assert(sizeof(GuardedCallSeen) == GUARDED_CALL_BYTES);

// Calls handler with the eleven arguments, callee-saved registers set to
// known values (those that KeptRegisters checks), the zone and its canary
// above the arguments.
extern "C" int32_t CallTableHandlerGuarded(void *handler, const uint32_t *args, GuardedCallSeen *seen);
// How many calls of CallTableHandlerGuarded are under way (at most 16). A
// call that an exception ended never comes back to take itself off: its
// caller puts the count back as it was before the call.
extern "C" int32_t GuardedCallDepth;

// Whether the handler removed its 44 bytes and kept ebx, esi, edi and ebp.
inline bool KeptRegisters(const GuardedCallSeen &seen) {
    return seen.espAfter == seen.espBefore && seen.ebx == 0xB0B0B0B1u && seen.esi == 0x51515152u &&
           seen.edi == 0xD1D1D1D3u && seen.ebp == 0xEBEBEBE4u;
}
