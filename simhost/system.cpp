// The host's side of the plug-in's system routing and of its reports: the
// replacement of MessageBoxA that query request 2 offers, the text
// conversion 52158, a sized service, and exports by name of functions that
// stand for KERNEL32's.
#include <cstring>

#include "hostapi/mazovia.h"
#include "simhost/state.h"

using namespace sim;

namespace {

uint32_t U(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

int32_t __stdcall ReplacementMessageBoxA(void *owner, const char *text, const char *caption, uint32_t style) {
    SimCall call = Call(SimMessageBoxCall, {U(owner), U(text), U(caption), style});
    SetText(call, 0, text);
    SetText(call, 1, caption);
    Publish(call);
    return NextAnswer(SimMessageBoxCall, 1);
}

}  // namespace

namespace sim {

intptr_t SystemReplacement(const char *name) {
    if (Script.replacesMessageBox && std::strcmp(name, "MessageBoxA") == 0)
        return reinterpret_cast<intptr_t>(ReplacementMessageBoxA);
    return 0;
}

}  // namespace sim

// Converts from Mazovia into the Windows code page: to receives the text of
// from, which may be the same buffer, and the growth the script asks for.
// The two numbers are recorded only.
int32_t HOST_CALLEE_POPS Service52158(char *from, char *to, int32_t codePage, int32_t kind) {
    SimCall call = Call(52158, {U(from), U(to), static_cast<uint32_t>(codePage), static_cast<uint32_t>(kind)});
    SetText(call, 0, from);
    Publish(call);
    std::size_t i = 0;
    for (; from[i] != '\0'; ++i) to[i] = static_cast<char>(MazoviaToWindows1250(static_cast<unsigned char>(from[i])));
    for (int32_t grown = 0; grown < Script.conversionGrowth; ++grown) to[i++] = 'G';
    to[i] = '\0';
    return 0;
}

// A service of the sized family: 20 bytes of arguments, removed by itself.
extern "C" int32_t HOST_CALLEE_POPS Service30120(int32_t, int32_t, int32_t, int32_t, int32_t) __asm__("_Service30120");
int32_t HOST_CALLEE_POPS Service30120(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    Publish(Call(30120, {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                         static_cast<uint32_t>(d), static_cast<uint32_t>(e)}));
    return 30120;
}

// Exported by name: one that KERNEL32 has as well, and one that only the
// host has. Neither takes arguments.
extern "C" __declspec(dllexport) uint32_t GetCurrentProcessId() { return SimHostsGetCurrentProcessId; }
extern "C" __declspec(dllexport) uint32_t HostSuppliedFunction() { return SimHostSuppliedResult; }
