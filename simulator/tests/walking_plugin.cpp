// A stand-in for kvx_manager.dll that the end-to-end tests give tarvik-sim
// with --plugin (built on the Windows side, see simulator/CMakeLists.txt): on
// command 0x3F00 it asks to send, opens the register's link on the port
// that KVX_STAND_IN_PORT names (the socket road takes any), walks the table
// sending each record's line as it stands and waiting KVX_STAND_IN_WAIT units for its
// answer, and ends the walk after KVX_STAND_IN_LINES lines whatever the
// count and the answers, so that the tests see what tarvik-sim makes of a
// plug-in that waits as the real one never does, or ends short of the count.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hostapi/host_records.h"
#include "hostapi/host_service_types.h"
#include "hostapi/host_services.h"

namespace {

template <typename Service>
Service *HostService(int ordinal) {
    return reinterpret_cast<Service *>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("TARVIK.dll"), MAKEINTRESOURCEA(ordinal))));
}

std::string Setting(const char *name, const char *otherwise) {
    char value[64];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : otherwise;
}

constexpr int16_t SpeedField = 9600;

int32_t HOST_CALLEE_POPS Walk(int32_t command, int16_t context, void *, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t, int16_t, uint32_t) {
    if (command != SendGoodsCommand) return 0;
    char title[] = "walking", question[] = "Send?";
    if (HostService<HostService52028>(52028)(title, question, HostBoxStyleQuestion) != HostAnswerYes) return 0;
    int32_t lines = std::atoi(Setting("KVX_STAND_IN_LINES", "1").c_str());
    auto wait = static_cast<int32_t>(std::strtol(Setting("KVX_STAND_IN_WAIT", "90").c_str(), nullptr, 10));
    std::string port = Setting("KVX_STAND_IN_PORT", "");

    int32_t retained = 0;
    HostService<HostService52374>(52374)(1, port.data(), 1, 0, 0, &retained, 0);
    unsigned char link[LinkDescriptorSize] = {};
    HostService<HostService52361>(52361)(link, SpeedField, 0, 0, 0, 0, 0);
    if (HostService<HostService52355>(52355)(link) != 0) return 1;

    HostService<HostService52229>(52229)(BeforeWalkFirstValue, BeforeWalkSecondValue);
    auto *descriptor = static_cast<unsigned char *>(HostService<HostService52256>(52256)(RegisterTable));
    unsigned char cursor[RecordCursorSize] = {};
    int32_t status = HostService<HostService52278>(52278)(cursor, descriptor, context, 0, 1, 0);
    for (int32_t index = 0; status == CursorGoesOn && index < lines; ++index) {
        status = HostService<HostService52279>(52279)(cursor);
        if (status != CursorGoesOn) break;
        char *record;
        std::memcpy(&record, descriptor + TableRecordBufferOffset, sizeof record);
        std::string line = std::string(1, LineSoh) + (record + RecordDescriptionOffset) + LineTab +
                           (record + RecordTextOffset) + LineEot;
        HostService<HostService52363>(52363)(index);
        if (HostService<HostService52359>(52359)(line.c_str(), static_cast<int32_t>(line.size())) != LinkDone) break;
        HostService<HostService52357>(52357)(wait);
    }
    HostService<HostService52281>(52281)(cursor);
    HostService<HostService52230>(52230)();
    HostService<HostService52356>(52356)();
    return 0;
}

}  // namespace

extern "C" int32_t HOST_CALLEE_POPS WalkingEntry(HostQuery query, char *title) {
    if (query == nullptr) return 0;
    auto *descriptor = static_cast<unsigned char *>(HostService<HostService52256>(52256)(RegisterTable));
    TableHandler handler = Walk;
    std::memcpy(descriptor + TableHandlerOffset, &handler, sizeof handler);
    std::strcpy(title, "walking");
    return 0;
}
