/*
 * Attaches the plug-in to the host, or detaches it when query is null. An attach stores query and
 * sets the translator before StartupCheck decides the answer.
 */
#include "plugin/plugin_entry.h"

#include "hostapi/module_state.h"
#include "plugin/register_table_hook.h"
#include "plugin/se_translator.h"
#include "plugin/startup_check.h"

extern "C" int32_t HOST_CALLEE_POPS PluginEntry(HostQuery query, char *titleBuffer) {
    if (query == nullptr) {
        RemoveRegisterTableHook();
        return 0;
    }
    StoredHostQuery = query;
    if (titleBuffer != nullptr) CopyPluginTitle(titleBuffer);
    SetSeTranslator(SeTranslator);
    return StartupCheck();
}
