#include "host_binding.h"

#include <windows.h>

#include "plugin/plugin_entry.h"

extern "C" void __stdcall BindHostFunction(uintptr_t entry, void **slot) {
    // HostModule goes in as it is: a missing host module is a missing export.
    *slot = reinterpret_cast<void *>(GetProcAddress(HostModule, reinterpret_cast<LPCSTR>(entry)));
}
