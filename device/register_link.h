// A register's link to the collective device: its stored parameters, the
// settings entry Param, read into RegisterLinkParams (host_records.h), and
// the opening of the link through the host.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostapi/host_services.h"

// The host is given only the addresses of the texts, not their room: a
// stored text longer than its room runs on behind it. So the read puts the
// two texts here, outside the record, each with room of its own, and the
// record gets them cut to their members: whatever the entry holds, no
// member is written but by its own field, and field 13 reads empty where
// the entry ends before it. Each room takes a text up to this many bytes
// too long, so that the descriptor and the call frame behind it stay whole.
inline constexpr std::size_t StoredTextOverrunRoom = 2048;
struct RegisterLinkArea {
    RegisterLinkParams params;
    char readField7[sizeof RegisterLinkParams::field7 + StoredTextOverrunRoom];
    char readField13[sizeof RegisterLinkParams::field13 + StoredTextOverrunRoom];
};
static_assert(offsetof(RegisterLinkArea, params) == 0);

// Handed to 52374 at every transfer and never touched by the plug-in.
extern int32_t LinkRetainedValue;

// Reads the register's entry into area->params (the whole area cleared by the caller),
// prepares linkDescriptor (cleared) and opens the link. Answers 52355's
// answer: 0 when the link is open.
int16_t OpenRegisterLink(int16_t registerNumber, RegisterLinkArea *area, LinkDescriptor *linkDescriptor);
