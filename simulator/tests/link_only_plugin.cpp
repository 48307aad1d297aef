// A stand-in for kvx_manager.dll that the end-to-end tests load into
// tarvik-sim (built on the Windows side, see simulator/CMakeLists.txt): on
// command 0x3F00 it asks to send, opens the register's link, closes it and
// never walks the table, so that the tests see what tarvik-sim makes of a
// plug-in that stops there.
#include <windows.h>

#include <cstring>

#include "hostapi/host_service_types.h"
#include "hostapi/host_services.h"

namespace {

template <typename Service>
Service *HostService(int ordinal) {
    return reinterpret_cast<Service *>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("TARVIK.dll"), MAKEINTRESOURCEA(ordinal))));
}

int32_t HOST_CALLEE_POPS OpenAndClose(int32_t command, int16_t, void *, uint32_t, uint32_t, uint32_t, uint32_t,
                                      uint32_t, uint32_t, int16_t, uint32_t) {
    if (command != SendGoodsCommand) return 0;
    char title[] = "link only", question[] = "Open the link?";
    if (HostService<HostService52028>(52028)(title, question, HostBoxStyleQuestion) != HostAnswerYes) return 0;
    unsigned char link[LinkDescriptorSize] = {};
    if (HostService<HostService52355>(52355)(link) == 0) HostService<HostService52356>(52356)();
    return 0;
}

}  // namespace

extern "C" int32_t HOST_CALLEE_POPS LinkOnlyEntry(HostQuery query, char *title) {
    if (query == nullptr) return 0;
    auto *descriptor = static_cast<unsigned char *>(HostService<HostService52256>(52256)(RegisterTable));
    TableHandler handler = OpenAndClose;
    std::memcpy(descriptor + TableHandlerOffset, &handler, sizeof handler);
    std::strcpy(title, "link only");
    return 0;
}
