#include "plugin/startup_check.h"

#include <cstring>

#include "device/send_goods_handler.h"
#include "hostapi/host_calls.h"
#include "plugin/first_run_notice.h"
#include "plugin/plugin_entry.h"

unsigned char *HookedDescriptor;
TableHandler SavedHostHandler;

namespace {

constexpr int16_t RequiredTableVersion = 622;
constexpr int32_t RegisterTable = 1;
constexpr char RegisterTableName[] = "tabkasa_wys";
constexpr char OldestHostDate[] = "Nov 22 2006";

constexpr auto &NewerProgramNeeded = Mazovia<"Wtyczka wymaga nowszego programu!">;
constexpr auto &NewerPluginNeeded = Mazovia<"Program wymaga nowszej wtyczki!">;
constexpr auto &VersionMismatchFormat = Mazovia<
    "Wersje tabeli \x02%s\x01 w programie i we wtyczce\n"
    "nie pasują do siebie (WT:%d, HX:%d)!\n\n\n"
    "Wtyczka \x02%s\x01\nNIE zostanie załadowana!">;

}  // namespace

int32_t StartupCheck() {
    if ((StoredHostQuery(HostQueryCapabilities, 1) & 1) == 0) {
        Host52030(NewerProgramNeeded.data());
        return -1;
    }
    uint32_t hostDate = Host52006(nullptr);
    uint32_t oldestDate = Host52006(OldestHostDate);
    if (hostDate < oldestDate) {
        Host52030(NewerProgramNeeded.data());
        return -1;
    }
    if (RegisterTableHook(1) != 0) {
        RegisterTableHook(0);
        Host52030(NewerPluginNeeded.data());
        return -1;
    }
    FirstRunNotice();
    return 0;
}

int32_t RegisterTableHook(int32_t install) {
    if (install == 0) {
        if (HookedDescriptor != nullptr) {
            std::memcpy(HookedDescriptor + TableHandlerOffset, &SavedHostHandler, sizeof SavedHostHandler);
            HookedDescriptor = nullptr;
        }
        return 0;
    }
    if (HookedDescriptor != nullptr) return 0;

    auto *descriptor = static_cast<unsigned char *>(Host52256(RegisterTable));
    if (descriptor == nullptr) return -1;
    int16_t version;
    std::memcpy(&version, descriptor + TableVersionOffset, sizeof version);
    if (version != RequiredTableVersion)
        return ReportTableVersionMismatch(RegisterTableName, RequiredTableVersion, version);

    std::memcpy(&SavedHostHandler, descriptor + TableHandlerOffset, sizeof SavedHostHandler);
    TableHandler ours = SendGoodsHandler;
    std::memcpy(descriptor + TableHandlerOffset, &ours, sizeof ours);
    HookedDescriptor = descriptor;
    return 0;
}

int32_t ReportTableVersionMismatch(const char *tableName, int32_t required, int32_t reported) {
    char title[PluginTitle.size()];
    CopyPluginTitle(title);
    Host52029("STOP!", VersionMismatchFormat.data(), 1, tableName, required, reported, title);
    return -1;
}
