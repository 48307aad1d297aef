// The plug-in's entry from the host: the attach and the detach.
#pragma once
#include <cstdint>
#include <type_traits>

#include "hostapi/host_services.h"

// Attach (query set) or detach (query null). 0 for attached and for every
// detach, -1 when the host does not fit and the user has been told why.
extern "C" int32_t HOST_CALLEE_POPS PluginEntry(HostQuery query, char *titleBuffer);
static_assert(std::is_same_v<decltype(&PluginEntry), PluginEntryFunction>);
