// The plug-in's calls of its delay-loaded system functions. Each call reads
// the function's IAT entry afresh: the compiler takes an import's entry for
// a constant and may keep it across a loop, so that a call after the first
// binding would go to the thunk again, bind again and, for a window-system
// function, ask the host again.
#pragma once
#include <windows.h>

// The entry, as delay_imports.txt names it (MessageBoxA@16).
extern "C" decltype(&::MessageBoxA) const volatile MessageBoxAEntry __asm__("__imp__MessageBoxA@16");
