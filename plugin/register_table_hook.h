// The plug-in's handler in the host's register table: put in at attach, the
// host's own handler put back at detach.
#pragma once
#include <cstdint>

// Puts SendGoodsHandler into the register table's descriptor and saves the
// host's handler; nothing while installed already. 0, or -1 when the host
// gave no descriptor or the user has been told that its version does not fit.
int32_t InstallRegisterTableHook();

// Puts the host's handler back; nothing while not installed.
void RemoveRegisterTableHook();
