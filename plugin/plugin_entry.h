// The plug-in's entry from the host: the handshake, and the module state that
// the rest of the plug-in reads.
#pragma once
#include <windows.h>

#include <cstdint>

#include "hostapi/host_services.h"
#include "plugin/mazovia.h"

// The host's module, TARVIK; null until found, set at most once.
extern HMODULE HostModule;
// The callback of the latest attach; null until the first one.
extern HostQuery StoredHostQuery;

inline constexpr auto &PluginTitle = Mazovia<"Programowanie urządzenia zbiorczego">;
static_assert(PluginTitle.size() == 36);

// Sets HostModule to the loaded module TARVIK while it is still null.
void FindHostModule();

// Copies PluginTitle with its NUL, 36 bytes, into buffer; answers buffer.
char *CopyPluginTitle(char *buffer);

// Attach (query set) or detach (query null). 0 for attached and for every
// detach, -1 when the host does not fit and the user has been told why.
extern "C" int32_t __stdcall PluginEntry(HostQuery query, char *titleBuffer);
