// A structured-exception frame around a call, as a host's handler stands
// around its calls into the plug-in (tests/seh_frame.S).
#pragma once
#include <windows.h>

struct SehCatch {
    DWORD code;
    void *address;
};

// Calls function(argument); answers 0 when it returned, 1 when an exception
// reached the frame, which then ends the call in order (unwinding the frames
// above it) and fills caught with the code and address the system gave.
extern "C" int CallEndingOnException(void (*function)(void *), void *argument, SehCatch *caught);
