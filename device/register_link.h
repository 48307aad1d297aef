// A register's link to the collective device: its stored parameters, the
// settings entry Param, read into RegisterLinkParams (host_records.h), and
// the opening of the link through the host.
#pragma once
#include <cstdint>

#include "hostapi/host_services.h"

// Handed to 52374 at every transfer and never touched by the plug-in.
extern int32_t LinkRetainedValue;

// Reads the register's entry into params (cleared by the caller), prepares
// linkDescriptor (cleared) and opens the link. Answers 52355's answer: 0
// when the link is open.
//
// The host is given only the addresses of the two texts, fields 7 and 13,
// not their room, and its store copies a stored text whole. So the read
// puts them into rooms of the plug-in's own, outside the record, and the
// record gets them cut to its members. A text longer than its room meets
// the inaccessible page behind it, inside the host's copy, before any
// other byte: the plug-in does not catch that fault. When the pages cannot
// be made inaccessible, the entry is not read: its fields stay zero, as for
// a missing entry.
int16_t OpenRegisterLink(int16_t registerNumber, RegisterLinkParams *params, LinkDescriptor *linkDescriptor);
