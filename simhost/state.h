// The simulated host's inner state, shared by its services, and the
// services' declarations: each service is defined against its type, under
// the symbol that the export list names.
#pragma once
#include <initializer_list>

#include "simhost/service_declarations.h"
#include "simhost/simhost.h"

namespace sim {

extern SimHostScript Script;
// Where SimGuardedBlock puts the blocks it makes (SimPlaceBlocksAtGuardBefore).
extern bool BlocksStartAtGuard;

// A call as a service records it: Call takes its arguments, SetText its
// texts, and Publish hands it to the log (when the script keeps one) and to
// the observer. Texts are copied only while someone looks.
SimCall Call(int32_t ordinal, std::initializer_list<uint32_t> args);
bool Recording();
void SetText(SimCall &call, int index, const char *text);
void Publish(const SimCall &call);

// The next queued answer of a service, or fallback.
int32_t NextAnswer(int32_t ordinal, int32_t fallback);
// A service's answer as it goes back, handed to the answer observer.
int32_t Answered(int32_t ordinal, int32_t answer);

// The answer to query request 2 for a function name (system.cpp).
intptr_t SystemReplacement(const char *name);

// The register table's records and the link, as at reset (table.cpp, link.cpp).
void ResetTable();
void ResetLink();
// The record of the latest settings read, as at reset (services.cpp).
void ResetSettingsRead();
// Runs the hook that SimSetBoxHook set, inside a message box.
void RunBoxHook();

}  // namespace sim
