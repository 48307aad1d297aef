// The routing of the plug-in's delay-loaded system functions: alias modules
// that stand for KERNEL32, and host replacements of window-system functions.
#pragma once
#include <windows.h>

#include <delayimp.h>

#include <cstdint>

// The delay-load mechanism's notification hook, registered as
// __pfnDliNotifyHook2 (the failure hook stays empty).
extern "C" FARPROC WINAPI DelayLoadHook(unsigned notification, PDelayLoadInfo info);

// KERNEL32's loaded module for the alias names 32DOS.dll and 9XUNI.dll
// (exactly so written); null for any other name.
HMODULE MapAliasModule(const char *moduleName);

// The function to bind for nameOrOrdinal (below 0x10000 an ordinal, else the
// address of a name) of moduleName, whose handle is module; null leaves the
// lookup to the mechanism.
FARPROC RouteSystemFunction(HMODULE module, const char *moduleName, uintptr_t nameOrOrdinal);
