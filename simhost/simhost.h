// The simulated host's control side: what the tests and the simulator program
// use to script the host's answers and read back every call the plug-in made.
// The services themselves are exported by ordinal only, as the host's are.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostapi/host_services.h"

#ifdef SIMHOST_BUILD
#define SIMHOST_API extern "C" __declspec(dllexport)
#else
#define SIMHOST_API extern "C" __declspec(dllimport)
#endif

// The pseudo-ordinal under which calls of the host's query are recorded.
inline constexpr int32_t SimQueryCall = 0;
// The pseudo-ordinal under which calls of the host's own table handler are recorded.
inline constexpr int32_t SimHostHandlerCall = 1;

inline constexpr int SimMaxArgs = 12;
inline constexpr int SimMaxTexts = 3;
inline constexpr std::size_t SimTextRoom = 512;

// One call into the host: its arguments as they came, and copies of the texts
// it was given (or, for formatting services, the text it composed).
struct SimCall {
    int32_t ordinal;
    int32_t argCount;
    uint32_t args[SimMaxArgs];
    char text[SimMaxTexts][SimTextRoom];
};

// The host's answers. SimReset puts back a host that fits the plug-in.
struct SimHostScript {
    intptr_t capabilityFlags;       // answer to query request 1
    char buildDate[16];             // the host's own build date, "Mon DD YYYY"
    bool noDescriptor;              // 52256 answers null
    bool unreadableDescriptor;      // 52256 answers an address that cannot be read
    int32_t hostHandlerResult;      // what the host's own table handler answers
    int16_t boxAnswer;              // 52028's answer once its queue is empty
    bool noticeWrites;              // 52023 writes noticeValue into the value
    int16_t noticeValue;
    bool settingsReadFails;         // 52224 reads as usual, then answers 1
    bool recordCalls;               // keep the call log (off for long runs)
};

SIMHOST_API void SimReset();
SIMHOST_API SimHostScript *SimScript();

// Answers that one service gives, one per call, before it falls back to its
// scripted default.
SIMHOST_API void SimQueueAnswer(int32_t ordinal, int32_t answer);

SIMHOST_API int SimCallCount();
SIMHOST_API const SimCall *SimCallAt(int index);
SIMHOST_API void SimClearCalls();

// The host's query callback, to pass to PluginEntry.
SIMHOST_API intptr_t HOST_CALLER_POPS SimHostQuery(int32_t request, intptr_t argument);
// The host's own handler of the register table, as it stands at reset.
SIMHOST_API int32_t HOST_CALLEE_POPS SimHostTableHandler(
    int32_t command, int16_t context, void *tableState, uint32_t, uint32_t, uint32_t,
    uint32_t, uint32_t, uint32_t, int16_t, uint32_t);
// The register table's descriptor (also while 52256 answers null); at reset
// it holds version 622 and SimHostTableHandler, its other bytes a pattern.
SIMHOST_API unsigned char *SimRegisterDescriptor();
inline constexpr std::size_t SimDescriptorSize = 112;

// The settings store: entries by section and key, in the host's text form.
SIMHOST_API void SimSetSetting(const char *section, const char *key, const char *text);
SIMHOST_API const char *SimGetSetting(const char *section, const char *key);

// Memory of size bytes that ends right at a page the process may not touch,
// so that a read or write past its end faults at once. Lasts until unload.
SIMHOST_API void *SimGuardedBlock(std::size_t size);

// What the register probes saw on entry (ordinals 20001, callee removes 8
// bytes, and 20002, caller removes them): every general register, the stack
// pointer, the return address and the two arguments.
struct SimProbeSeen {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp;
    uint32_t returnAddress, arg1, arg2;
};
SIMHOST_API SimProbeSeen *SimProbe();
