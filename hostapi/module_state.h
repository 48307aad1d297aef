// The plug-in's module state that its parts share: the host's module and
// query, and the plug-in's title. Each is written in one place, named beside
// it, and read by the others.
#pragma once
#include <windows.h>

#include <cstddef>

#include "hostapi/host_services.h"

// The host's module, TARVIK; null until found, set at most once (FindHostModule).
extern HMODULE HostModule;
// The callback of the latest attach; null until the first one (PluginEntry).
extern HostQuery StoredHostQuery;

// The plug-in's title, "Programowanie urządzenia zbiorczego" in Mazovia,
// with its NUL.
inline constexpr std::size_t PluginTitleSize = 36;

// Sets HostModule to the loaded module TARVIK while it is still null.
void FindHostModule();

// Copies the title with its NUL, PluginTitleSize bytes, into buffer; answers buffer.
char *CopyPluginTitle(char *buffer);
