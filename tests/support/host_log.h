// Reading back what the simulated host saw and what the plug-in left in
// the host's records.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "simhost/simhost.h"
#include "support/host_layout.h"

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

// The lines the link sent, in order, each with the length it was sent with.
inline std::vector<std::string> SentLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < SimSentLineCount(); ++i) {
        int32_t length = 0;
        const char *bytes = SimSentLine(i, &length);
        lines.emplace_back(bytes, length);
    }
    return lines;
}

// The handler that the register table's descriptor holds.
inline void *HandlerInDescriptor() {
    void *handler;
    std::memcpy(&handler, SimRegisterDescriptor() + host_layout::DescriptorHandler, sizeof handler);
    return handler;
}
