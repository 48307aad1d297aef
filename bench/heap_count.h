// Counts the calls that a module makes to the heap functions it imports, by
// pointing its import table at counting stand-ins.
#pragma once
#include <windows.h>

#include <string>

// Starts counting the module's calls, from zero.
void CountHeapCalls(HMODULE module);
// Counts from zero again.
void ResetHeapCounts();
// Puts the module's imports back.
void StopCountingHeapCalls(HMODULE module);

// Allocations (and frees) counted so far; with the functions and the
// callers' addresses, relative to the module, of those that were called.
int HeapAllocationsCounted();
int HeapFreesCounted();
std::string HeapCallsDescribed(HMODULE module);
// The heap functions the module imports, by name.
std::string HeapFunctionsImported();
