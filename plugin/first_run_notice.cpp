/*
 * Reads a stored number and, while it is 0, hands the host a notice with the plug-in's title, then
 * writes the number back.
 */
#include "plugin/first_run_notice.h"

#include "hostapi/host_calls.h"
#include "hostapi/mazovia.h"
#include "hostapi/module_state.h"
#include "hostapi/settings.h"
#include "hostapi/text_format.h"

namespace {

constexpr char Format[] = "%d";
constexpr int32_t NoticeCode = 1194;
constexpr auto &NoticeFormat = Mazovia<"Zainstalowano wtyczkę: %s">;

}  // namespace

int32_t FirstRunNotice() {
    int16_t value = 0;
    // A failed read counts as 0, so the notice is shown.
    if (AccessSetting(SettingRead, NoticeSection, NoticeKey, Format, &value) != 0) value = 0;
    if (value != 0) return 0;

    char title[PluginTitleSize];
    CopyPluginTitle(title);
    char notice[304];
    FormatText(notice, sizeof notice, NoticeFormat.data(), title);
    Host52023(NoticeCode, &value, 0, notice);
    // Host52023 was given value's address, so whatever it left there is stored.
    AccessSetting(SettingWrite, NoticeSection, NoticeKey, Format, static_cast<int32_t>(value));
    return 0;
}
