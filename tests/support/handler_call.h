// Calling the installed table handler as the host does, and checking that
// the caller's stack and registers are as before afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "support/record_offsets.h"

struct HandlerCallSeen {
    uint32_t espBefore, espAfter;
    uint32_t ebx, esi, edi, ebp;
};
static_assert(offsetof(HandlerCallSeen, espBefore) == HANDLER_CALL_ESP_BEFORE);
static_assert(offsetof(HandlerCallSeen, espAfter) == HANDLER_CALL_ESP_AFTER);
static_assert(offsetof(HandlerCallSeen, ebx) == HANDLER_CALL_EBX);
static_assert(offsetof(HandlerCallSeen, esi) == HANDLER_CALL_ESI);
static_assert(offsetof(HandlerCallSeen, edi) == HANDLER_CALL_EDI);
static_assert(offsetof(HandlerCallSeen, ebp) == HANDLER_CALL_EBP);
static_assert(sizeof(HandlerCallSeen) == HANDLER_CALL_BYTES);
extern "C" int32_t CallTableHandler(void *handler, const uint32_t *args, HandlerCallSeen *seen);
// How many calls of CallTableHandler are under way (at most 16). A call that
// an exception ended never comes back to take itself off: its caller puts
// the count back as it was before the call.
extern "C" int32_t HandlerCallDepth;

// Calls handler with the eleven arguments; the stack must be exactly as
// before the arguments were pushed, the callee-saved registers unchanged.
inline int32_t CallHandlerChecked(void *handler, const uint32_t (&args)[11]) {
    HandlerCallSeen seen{};
    int32_t result = CallTableHandler(handler, args, &seen);
    EXPECT_EQ(seen.espAfter, seen.espBefore) << "the handler must remove exactly 44 bytes";
    EXPECT_EQ(seen.ebx, 0xB0B0B0B1u);
    EXPECT_EQ(seen.esi, 0x51515152u);
    EXPECT_EQ(seen.edi, 0xD1D1D1D3u);
    EXPECT_EQ(seen.ebp, 0xEBEBEBE4u);
    return result;
}
