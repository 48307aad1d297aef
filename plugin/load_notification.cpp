// The DLL's entry point. The DLL links no C runtime, so this is all that runs
// at load and at unload: at load the binding table's slots get their binders
// and HostModule is found, before anything else of the plug-in runs; at
// unload the translators' TLS index goes back.
#include <windows.h>

#include "hostapi/host_binding.h"
#include "hostapi/module_state.h"
#include "plugin/se_translator.h"

extern "C" BOOL WINAPI PluginLoadNotification(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        PrepareHostBindingSlots();
        FindHostModule();
    } else if (reason == DLL_PROCESS_DETACH) {
        ReleaseSeTranslatorSlot();
    }
    return TRUE;
}
