// The plug-in's one road to the host's settings store.
#pragma once
#include <cstdint>

#include "hostapi/host_services.h"

// Reads (SettingRead: the values are destinations, 16 bits for each "%d") or
// writes (SettingWrite: the values themselves) the entry section/key through the
// format's conversions. Answers the host's status, 0 when done.
int16_t AccessSetting(int16_t mode, const char *section, const char *key, const char *format, ...);
