// The collective device at the end of the simulated host's link: a TCP
// connection on loopback (to device-sim). The simulator's own choices, not
// the real host's: the address and port come from the scenario, not from
// the register's "Param" entry (whose fields only the plug-in and the
// simulated host's link services look at); one unit of the receive time-out
// lasts timeUnitMs milliseconds.
#pragma once
#include <cstdint>
#include <string>

#include "simhost/simhost.h"
#include "simulator/link_state.h"

// The device to give SimSetDevice, which copies it: it connects to
// address:port at each open, and tells link how it fared.
SimDevice SocketDevice(const std::string &address, uint16_t port, int32_t timeUnitMs, LinkState &link);
