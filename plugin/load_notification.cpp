// The DLL's entry point. It runs ahead of the runtime's own start-up, so that
// HostModule is known when the runtime first binds its system functions, and
// then hands over to the runtime's DLL start-up.
#include <windows.h>

#include "hostapi/module_state.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI PluginLoadNotification(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) FindHostModule();
    return DllMainCRTStartup(instance, reason, reserved);
}
