// The dry run's check of the register's Param, from what the simulated host's
// settings store read of it (SimLatestRead), not from settings.ini: every
// field of the read filled whole, and a port and a speed that the serial
// road would open, whichever road the run takes. A fault is refused before
// the link opens (tarvik_sim.cpp), unless --unchecked-param lets it pass.
#pragma once
#include <string>

#include "simhost/simhost.h"

// The first fault of a read of Param that the dry run refuses, naming the
// entry and the field ("[Kasa1] Param field 2 is 0: no speed ..."), or "".
std::string ParamReadFault(const SimSettingsRead &read);
