// The host's two calling conventions: who removes a call's arguments.
#pragma once

// The called function removes its arguments as it returns (stdcall).
#define HOST_CALLEE_POPS __attribute__((stdcall))
// The caller removes them after the call (cdecl), as for a variable list.
#define HOST_CALLER_POPS __attribute__((cdecl))
