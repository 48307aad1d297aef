// How the simulated host reads a serial line's speed from the register's
// Param entry: its own reading, not a fact about the real host. Field 2
// reaches the link services as the 16 bits the plug-in's record holds, and
// the settings store keeps a number's low 16 bits there. The 16 bits read
// unsigned are the speed in baud, 1 to 65535; the speeds above 65535 that
// serial ports run at do not fit, and the low 16 bits each of them leaves
// are read as that speed. 0 is no speed.
#pragma once
#include <cstdint>

// The Param field that holds the speed.
inline constexpr int SpeedParamField = 2;

inline constexpr int32_t SpeedsAbove16Bits[] = {115200, 230400, 460800, 921600};

// The speed in baud that field 2's 16 bits give; 0 for none.
constexpr int32_t SpeedOfField(int16_t field) {
    auto bits = static_cast<uint16_t>(field);
    for (int32_t speed : SpeedsAbove16Bits)
        if (static_cast<uint16_t>(speed) == bits) return speed;
    return bits;
}

// Whether a number written in field 2 is the speed the reading gives back
// from the low 16 bits the store keeps of it.
constexpr bool SpeedIsReadAsWritten(int64_t written) {
    return SpeedOfField(static_cast<int16_t>(written)) == written;
}
