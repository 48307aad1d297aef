// Reading back what the simulated host saw.
#pragma once
#include <string>
#include <vector>

#include "simhost/simhost.h"

inline std::vector<SimCall> HostCalls() {
    std::vector<SimCall> calls;
    for (int i = 0; i < SimCallCount(); ++i) calls.push_back(*SimCallAt(i));
    return calls;
}

inline std::vector<SimCall> HostCallsOf(int32_t ordinal) {
    std::vector<SimCall> calls;
    for (const SimCall &call : HostCalls())
        if (call.ordinal == ordinal) calls.push_back(call);
    return calls;
}

// The ordinals of the calls, in order (0 for the query).
inline std::vector<int32_t> HostOrdinals() {
    std::vector<int32_t> ordinals;
    for (const SimCall &call : HostCalls()) ordinals.push_back(call.ordinal);
    return ordinals;
}
