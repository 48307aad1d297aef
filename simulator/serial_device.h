// The collective device on a serial port, opened as a host opens one: the
// port that the register's "Param" names (the text 52374 took), at the speed
// that 52361 took, through the Windows communications API. Under Wine a
// port COMn is the Unix path that the prefix's dosdevices/comn links to.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "simhost/simhost.h"
#include "simulator/link_state.h"
#include "simulator/scenario.h"

// The device to give SimSetDevice, which copies it: it opens the port named
// at each open, and tells link how it fared.
SimDevice SerialDevice(const LineFraming &framing, int32_t timeUnitMs, LinkState &link);

// Why the serial road opens no port of this name, or "": it opens the port
// as \\.\NAME, and takes a serial port's name only, COM and its number (in
// capitals or not), with nothing before or after it.
std::string PortNameRefused(std::string_view name);
// Why it opens no line at this speed in baud (as SimRequestedLink gives
// it), or "".
std::string SpeedRefused(int32_t speed);
