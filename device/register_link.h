// A register's link to the collective device: its stored parameters, section
// "Kasa%d" key "Param", and the opening of the link through the host.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostapi/host_services.h"

// The fourteen fields of the stored entry, in the member order the host knows.
// Neighbouring 16-bit members lie side by side: each "%d" of the read
// stores exactly 16 bits.
struct RegisterLinkParams {
    int16_t field1;
    int16_t field2;
    int16_t field12;
    int16_t field6;
    char field7[2];
    int16_t field9;
    int16_t field3;
    int16_t field4;
    int16_t field5;
    int16_t unstoredValue;   // not in the entry: goes to the descriptor at offset 48
    char unstoredText[41];   // not in the entry: goes to the descriptor at offset 50
    int16_t field8;
    int16_t field14;
    int16_t field10;
    int16_t field11;
    char field13[273];
};
static_assert(offsetof(RegisterLinkParams, field1) == 0);
static_assert(offsetof(RegisterLinkParams, field2) == 2);
static_assert(offsetof(RegisterLinkParams, field12) == 4);
static_assert(offsetof(RegisterLinkParams, field6) == 6);
static_assert(offsetof(RegisterLinkParams, field7) == 8);
static_assert(offsetof(RegisterLinkParams, field9) == 10);
static_assert(offsetof(RegisterLinkParams, field3) == 12);
static_assert(offsetof(RegisterLinkParams, field4) == 14);
static_assert(offsetof(RegisterLinkParams, field5) == 16);
static_assert(offsetof(RegisterLinkParams, unstoredValue) == 18);
static_assert(offsetof(RegisterLinkParams, unstoredText) == 20);
static_assert(offsetof(RegisterLinkParams, field8) == 62);
static_assert(offsetof(RegisterLinkParams, field14) == 64);
static_assert(offsetof(RegisterLinkParams, field10) == 66);
static_assert(offsetof(RegisterLinkParams, field11) == 68);
static_assert(offsetof(RegisterLinkParams, field13) == 70);
static_assert(sizeof(RegisterLinkParams) == 344);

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
// prepares linkDescriptor (LinkDescriptorSize bytes, cleared) and opens the
// link. Answers 52355's answer: 0 when the link is open.
int16_t OpenRegisterLink(int16_t registerNumber, RegisterLinkArea *area, unsigned char *linkDescriptor);
