// The host's side of the plug-in's system routing and of its reports: the
// replacement of MessageBoxA that query request 2 offers, the text
// conversion 52158, a sized service, and exports by name of functions that
// stand for KERNEL32's.
#include <cstring>

#include "simhost/state.h"

using namespace sim;

namespace {

uint32_t U(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The Polish letters of the Mazovia code page and their Windows-1250 forms.
struct Letter { unsigned char mazovia, windows; };
constexpr Letter PolishLetters[] = {
    {0x86, 0xB9}, {0x8D, 0xE6}, {0x91, 0xEA}, {0x92, 0xB3}, {0xA4, 0xF1},  // ą ć ę ł ń
    {0xA2, 0xF3}, {0x9E, 0x9C}, {0xA6, 0x9F}, {0xA7, 0xBF},                // ó ś ź ż
    {0x8F, 0xA5}, {0x95, 0xC6}, {0x90, 0xCA}, {0x9C, 0xA3}, {0xA5, 0xD1},  // Ą Ć Ę Ł Ń
    {0xA3, 0xD3}, {0x98, 0x8C}, {0xA0, 0x8F}, {0xA1, 0xAF},                // Ó Ś Ź Ż
};

int32_t __stdcall ReplacementMessageBoxA(void *owner, const char *text, const char *caption, uint32_t style) {
    SimCall *call = Record(SimMessageBoxCall, {U(owner), U(text), U(caption), style});
    SetText(call, 0, text);
    SetText(call, 1, caption);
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

#define SIM_SERVICE(ordinal) extern "C" HostService##ordinal Service##ordinal __asm__("_Service" #ordinal)

// Converts from Mazovia into the Windows code page: to receives the text of
// from, which may be the same buffer. The two numbers are recorded only.
SIM_SERVICE(52158);
int32_t HOST_CALLEE_POPS Service52158(char *from, char *to, int32_t codePage, int32_t kind) {
    SetText(Record(52158, {U(from), U(to), static_cast<uint32_t>(codePage), static_cast<uint32_t>(kind)}), 0, from);
    std::size_t i = 0;
    for (; from[i] != '\0'; ++i) {
        auto byte = static_cast<unsigned char>(from[i]);
        for (const Letter &letter : PolishLetters)
            if (letter.mazovia == byte) {
                byte = letter.windows;
                break;
            }
        to[i] = static_cast<char>(byte);
    }
    to[i] = '\0';
    return 0;
}

// A service of the sized family: 20 bytes of arguments, removed by itself.
extern "C" int32_t HOST_CALLEE_POPS Service30120(int32_t, int32_t, int32_t, int32_t, int32_t) __asm__("_Service30120");
int32_t HOST_CALLEE_POPS Service30120(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    Record(30120, {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                   static_cast<uint32_t>(d), static_cast<uint32_t>(e)});
    return 30120;
}

// Exported by name: one that KERNEL32 has as well, and one that only the
// host has. Neither takes arguments.
extern "C" __declspec(dllexport) uint32_t GetCurrentProcessId() { return SimHostsGetCurrentProcessId; }
extern "C" __declspec(dllexport) uint32_t HostSuppliedFunction() { return SimHostSuppliedResult; }
