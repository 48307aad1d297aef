// A call made with every general register set to a known value, as a caller
// of a host service or a system function does (binding_probe_calls.S), and
// what the host's register probe behind it found (SimProbe).
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "simhost/simhost.h"
#include "support/record_offsets.h"

struct ProbeCall {
    uint32_t expectedEsp, expectedReturn, argumentsEsp, espAfter, result;
};
static_assert(offsetof(ProbeCall, expectedEsp) == PROBE_CALL_EXPECTED_ESP);
static_assert(offsetof(ProbeCall, expectedReturn) == PROBE_CALL_EXPECTED_RETURN);
static_assert(offsetof(ProbeCall, argumentsEsp) == PROBE_CALL_ARGUMENTS_ESP);
static_assert(offsetof(ProbeCall, espAfter) == PROBE_CALL_ESP_AFTER);
static_assert(offsetof(ProbeCall, result) == PROBE_CALL_RESULT);
static_assert(sizeof(ProbeCall) == PROBE_CALL_BYTES);
extern "C" uint32_t CallWithKnownRegisters(void (*target)(), ProbeCall *out);

// The probe found the caller's registers, all but eax, which a way in may
// use, and the caller's stack: its return address and its two arguments.
inline void ExpectCallersFrame(const ProbeCall &probe, const SimProbeSeen &seen) {
    EXPECT_EQ(seen.ebx, 0xB0000002u);
    EXPECT_EQ(seen.ecx, 0xC0000003u);
    EXPECT_EQ(seen.edx, 0xD0000004u);
    EXPECT_EQ(seen.esi, 0x50000005u);
    EXPECT_EQ(seen.edi, 0xD1000006u);
    EXPECT_EQ(seen.ebp, 0xEB000007u);
    EXPECT_EQ(seen.esp, probe.expectedEsp);
    EXPECT_EQ(seen.returnAddress, probe.expectedReturn);
    EXPECT_EQ(seen.arg1, 0x11111111u);
    EXPECT_EQ(seen.arg2, 0x22222222u);
}
