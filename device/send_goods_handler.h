// The plug-in's handler of the register table tabkasa_wys.
#pragma once
#include <cstdint>

#include "hostapi/host_services.h"

// The host's own handler, which every command but SendGoodsCommand goes on
// to; null while none is saved. The register-table hook saves it there.
extern TableHandler SavedHostHandler;

// Same form as the host's handler (TableHandler); removes its 44 bytes.
extern "C" int32_t HOST_CALLEE_POPS SendGoodsHandler(
    int32_t command, int16_t context, void *tableState, uint32_t a4, uint32_t a5, uint32_t a6,
    uint32_t a7, uint32_t a8, uint32_t a9, int16_t a10, uint32_t a11);
