// Calling the installed table handler as the host does, and checking that
// the caller's stack and registers are as before afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

struct HandlerCallSeen {
    uint32_t espBefore, espAfter;
    uint32_t ebx, esi, edi, ebp;
};
extern "C" int32_t CallTableHandler(void *handler, const uint32_t *args, HandlerCallSeen *seen);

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
