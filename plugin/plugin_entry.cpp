#include "plugin/plugin_entry.h"

#include <cstring>

#include "plugin/se_translator.h"
#include "plugin/startup_check.h"

HMODULE HostModule;
HostQuery StoredHostQuery;

void FindHostModule() {
    if (HostModule == nullptr) HostModule = GetModuleHandleA("TARVIK");
}

char *CopyPluginTitle(char *buffer) {
    std::memcpy(buffer, PluginTitle.data(), PluginTitle.size());
    return buffer;
}

extern "C" int32_t __stdcall PluginEntry(HostQuery query, char *titleBuffer) {
    if (query == nullptr) {
        RegisterTableHook(0);
        return 0;
    }
    StoredHostQuery = query;
    if (titleBuffer != nullptr) CopyPluginTitle(titleBuffer);
    SetSeTranslator(SeTranslator);
    return StartupCheck();
}
