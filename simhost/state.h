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

}  // namespace sim
