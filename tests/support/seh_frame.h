// A structured-exception frame around a call, as a host's handler stands
// around its calls into the plug-in (tests/seh_frame.S).
#pragma once
#include <windows.h>

#include <cstddef>

#include "support/record_offsets.h"

struct SehCatch {
    DWORD code;
    void *address;
};
static_assert(offsetof(SehCatch, code) == SEH_CATCH_CODE);
static_assert(offsetof(SehCatch, address) == SEH_CATCH_ADDRESS);
static_assert(sizeof(SehCatch) == SEH_CATCH_BYTES);
static_assert(offsetof(EXCEPTION_RECORD, ExceptionCode) == EXCEPTION_RECORD_CODE);
static_assert(offsetof(EXCEPTION_RECORD, ExceptionFlags) == EXCEPTION_RECORD_FLAGS);
static_assert(offsetof(EXCEPTION_RECORD, ExceptionAddress) == EXCEPTION_RECORD_ADDRESS);

// Calls function(argument); answers 0 when it returned, 1 when an exception
// reached the frame, which then ends the call in order (unwinding the frames
// above it) and fills caught with the code and address the system gave.
extern "C" int CallEndingOnException(void (*function)(void *), void *argument, SehCatch *caught);
