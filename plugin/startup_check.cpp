/*
 * Refuses a host in stages: the capability bit, then the build date, and only then the register
 * table. A refusal shows its message through Host52030 and answers -1.
 */
#include "plugin/startup_check.h"

#include "hostapi/host_calls.h"
#include "hostapi/mazovia.h"
#include "hostapi/module_state.h"
#include "plugin/first_run_notice.h"
#include "plugin/register_table_hook.h"

namespace {

constexpr char OldestHostDate[] = "Nov 22 2006";

constexpr auto &NewerProgramNeeded = Mazovia<"Wtyczka wymaga nowszego programu!">;
constexpr auto &NewerPluginNeeded = Mazovia<"Program wymaga nowszej wtyczki!">;

}  // namespace

int32_t StartupCheck() {
    if ((StoredHostQuery(HostQueryCapabilities, HostQueryCapabilitiesArgument) & HostCapabilityRequired) == 0) {
        Host52030(NewerProgramNeeded.data());
        return -1;
    }
    // Null asks for the host's own date, and a host dated exactly OldestHostDate passes.
    uint32_t hostDate = Host52006(nullptr);
    uint32_t oldestDate = Host52006(OldestHostDate);
    if (hostDate < oldestDate) {
        Host52030(NewerProgramNeeded.data());
        return -1;
    }
    if (InstallRegisterTableHook() != 0) {
        // Does nothing when no handler went in, so it can follow either kind of failure.
        RemoveRegisterTableHook();
        Host52030(NewerPluginNeeded.data());
        return -1;
    }
    FirstRunNotice();
    return 0;
}
