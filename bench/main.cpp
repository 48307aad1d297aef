// kvx_bench: what a host call, a first binding, a load and a transfer of the
// plug-in cost, each as a ratio against its floor measured in the same run.
// Runs under Wine against the simulated host (host/full on WINEPATH).
#include <windows.h>

#include <cstdio>

#include "benchmarks.h"
#include "measure.h"
#include "simhost/simhost.h"

PluginEntryFunction EntryOf(HMODULE module) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<PluginEntryFunction>(reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(PluginEntryOrdinal))));
}

std::string BesideProgram(const char *name) {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe, n);
    return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

void ResetQuietHost() {
    SimReset();
    SimScript()->recordCalls = false;
    SimSetSetting(NoticeSection, NoticeKey, "1");  // installed before: no first-run notice
}

int main() {
    // The processor it runs on and a high priority, so that fewer
    // interruptions and no move between processors fall into the timed loops.
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << GetCurrentProcessorNumber());
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);

    double ticksPerMicrosecond = TicksPerMicrosecond();
    std::printf("time-stamp counter: %.0f MHz; cyc = counter ticks; medians of the rounds, lowest-highest in []\n\n",
                ticksPerMicrosecond);
    PrintTableHead();
    bool ok = BenchCallPaths(ticksPerMicrosecond);
    ok = BenchLoad(ticksPerMicrosecond) && ok;
    ok = BenchTransfer(ticksPerMicrosecond) && ok;
    ok = BenchHeap() && ok;
    ok = BenchShippedSize() && ok;
    PrintGoalCount();
    return ok ? 0 : 1;
}
