// The plug-in's one road to the host's settings store.
#pragma once
#include <cstdint>

inline constexpr int16_t SettingRead = 1;
inline constexpr int16_t SettingWrite = 2;

// Reads (mode 1: the values are destinations, 16 bits for each "%d") or
// writes (mode 2: the values themselves) the entry section/key through the
// format's conversions. Answers the host's status, 0 when done.
int16_t AccessSetting(int16_t mode, const char *section, const char *key, const char *format, ...);
