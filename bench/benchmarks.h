// The benchmarks, each printing its rows of the table; false when one could
// not run (the reason printed).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "hostapi/host_services.h"

bool BenchCallPaths(double ticksPerMicrosecond);
bool BenchLoad(double ticksPerMicrosecond);
bool BenchHeap();
bool BenchShippedSize();
bool BenchTransfer(double ticksPerMicrosecond);

// The plug-in's entry, by its ordinal, as the host finds it.
PluginEntryFunction EntryOf(HMODULE module);

// The plug-in that all benchmarks load is the one that ships, stripped
// (SHIPPED_PLUGIN, a Windows path given by the build).

// The path of a file next to this program: the minimal DLL is there.
std::string BesideProgram(const char *name);

// Gives the simulated host the first count of the benchmark's records
// (100,000 at most), a device that answers at once, and a table state that
// lets all of them be sent.
void HoldRecords(int count);
// The host's command 0x3F00 on the register table, to the handler it holds.
int32_t SendGoodsToTable();

// Puts the simulated host back to one that fits the plug-in and keeps no log.
void ResetQuietHost();
