/*
 * Keeps the host's module and query for the rest of the plug-in and hands out its title by copy.
 */
#include "hostapi/module_state.h"

#include <cstring>

#include "hostapi/mazovia.h"

HMODULE HostModule;
HostQuery StoredHostQuery;

namespace {

constexpr auto &PluginTitle = Mazovia<"Programowanie urządzenia zbiorczego">;
static_assert(PluginTitle.size() == PluginTitleSize);

}  // namespace

void FindHostModule() {
    // GetModuleHandleA does not load anything, so while TARVIK is absent HostModule stays null and
    // the next call looks again.
    if (HostModule == nullptr) HostModule = GetModuleHandleA("TARVIK");
}

char *CopyPluginTitle(char *buffer) {
    std::memcpy(buffer, PluginTitle.data(), PluginTitle.size());
    return buffer;
}
