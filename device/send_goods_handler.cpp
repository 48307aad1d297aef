#include "device/send_goods_handler.h"

#include "plugin/startup_check.h"

extern "C" int32_t HOST_CALLEE_POPS SendGoodsHandler(
    int32_t command, int16_t context, void *tableState, uint32_t a4, uint32_t a5, uint32_t a6,
    uint32_t a7, uint32_t a8, uint32_t a9, int16_t a10, uint32_t a11) {
    // No host handler saved: nothing to hand the command on to.
    if (SavedHostHandler == nullptr) return 0;
    return SavedHostHandler(command, context, tableState, a4, a5, a6, a7, a8, a9, a10, a11);
}
