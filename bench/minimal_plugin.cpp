// The floor of the load benchmark: a DLL built as the plug-in is, with no
// runtime, that does at load the one thing that a plug-in's load must do,
// find the host's module as the plug-in finds it, and whose entry does
// nothing.
#include <windows.h>

#include <cstdint>

HMODULE FoundHostModule;

extern "C" BOOL WINAPI MinimalLoadNotification(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) FoundHostModule = GetModuleHandleA("TARVIK");
    return TRUE;
}

extern "C" int32_t __stdcall MinimalEntry(void *, char *) { return 0; }
