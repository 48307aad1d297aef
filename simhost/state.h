// The simulated host's inner state, shared by its services.
#pragma once
#include <initializer_list>

#include "simhost/simhost.h"

namespace sim {

extern SimHostScript Script;

// Appends a call to the log (when the script keeps one) and answers it, so
// that the service can add the texts; null while the log is off.
SimCall *Record(int32_t ordinal, std::initializer_list<uint32_t> args);
void SetText(SimCall *call, int index, const char *text);

// The next queued answer of a service, or fallback.
int32_t NextAnswer(int32_t ordinal, int32_t fallback);

// The answer to query request 2 for a function name (system.cpp).
intptr_t SystemReplacement(const char *name);

// The register table's records and the link, as at reset (table.cpp, link.cpp).
void ResetTable();
void ResetLink();
// Runs the hook that SimSetBoxHook set, inside a message box.
void RunBoxHook();

}  // namespace sim
