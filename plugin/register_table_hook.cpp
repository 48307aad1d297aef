/*
 * Puts SendGoodsHandler in place of the handler in the host's register table descriptor, and later
 * puts the old one back. The install changes the descriptor only after its version matches; from
 * then on HookedDescriptor marks the hook as set, and the removal uses it with SavedHostHandler to
 * undo the change.
 */
#include "plugin/register_table_hook.h"

#include <cstring>

#include "device/send_goods_handler.h"
#include "hostapi/host_calls.h"
#include "hostapi/mazovia.h"
#include "hostapi/module_state.h"

namespace {

constexpr auto &VersionMismatchFormat = Mazovia<
    "Wersje tabeli \x02%s\x01 w programie i we wtyczce\n"
    "nie pasują do siebie (WT:%d, HX:%d)!\n\n\n"
    "Wtyczka \x02%s\x01\nNIE zostanie załadowana!">;

// The descriptor that holds SendGoodsHandler; null while none does.
unsigned char *HookedDescriptor;

// Shows the STOP box about a table of another version; always -1.
int32_t ReportTableVersionMismatch(const char *tableName, int32_t required, int32_t reported) {
    char title[PluginTitleSize];
    CopyPluginTitle(title);
    Host52029("STOP!", VersionMismatchFormat.data(), HostBoxStyleStop, tableName, required, reported, title);
    return -1;
}

}  // namespace

int32_t InstallRegisterTableHook() {
    // A second install would save SendGoodsHandler itself as the host's handler, and the removal
    // could no longer restore the real one.
    if (HookedDescriptor != nullptr) return 0;

    auto *descriptor = static_cast<unsigned char *>(Host52256(RegisterTable));
    if (descriptor == nullptr) return -1;
    int16_t version;
    std::memcpy(&version, descriptor + TableVersionOffset, sizeof version);
    if (version != RegisterTableVersion)
        return ReportTableVersionMismatch(RegisterTableName, RegisterTableVersion, version);

    std::memcpy(&SavedHostHandler, descriptor + TableHandlerOffset, sizeof SavedHostHandler);
    TableHandler ours = SendGoodsHandler;
    std::memcpy(descriptor + TableHandlerOffset, &ours, sizeof ours);
    HookedDescriptor = descriptor;
    return 0;
}

void RemoveRegisterTableHook() {
    if (HookedDescriptor == nullptr) return;
    std::memcpy(HookedDescriptor + TableHandlerOffset, &SavedHostHandler, sizeof SavedHostHandler);
    // With this cleared, a repeated removal does nothing and a later install hooks afresh.
    HookedDescriptor = nullptr;
}
