// The host program's side of the boundary: the callbacks and values that the
// plug-in and its module TARVIK share, the records and bytes they lend each
// other (generated from host_records.txt), and the types of the services that
// the plug-in calls (generated from host_services.txt). The plug-in calls
// the services through host_calls.h; the simulated host defines them against
// these same types.
//
// Every argument travels in a 32-bit stack slot, 16-bit integers included.
// Texts are NUL-terminated, in the Mazovia code page.
#pragma once
#include <cstdint>

#include "hostapi/host_conventions.h"
#include "hostapi/host_records.h"
#include "hostapi/host_service_types.h"

// The host's callback handed over at attach; the caller removes the two
// arguments. Request 1 answers the capability flags, request 2 a replacement
// for a window-system function, by name.
using HostQuery = intptr_t HOST_CALLER_POPS (*)(int32_t request, intptr_t argument);
inline constexpr int32_t HostQueryCapabilities = 1;
inline constexpr int32_t HostQueryReplacement = 2;
// The argument that request 1 is given, and the one flag the plug-in needs
// set; the other flags are the host's.
inline constexpr intptr_t HostQueryCapabilitiesArgument = 1;
inline constexpr intptr_t HostCapabilityRequired = 1;

// The plug-in's entry, the only export of its module, by ordinal alone; the
// callee removes its two arguments.
inline constexpr int PluginEntryOrdinal = 30001;
using PluginEntryFunction = int32_t HOST_CALLEE_POPS (*)(HostQuery query, char *titleBuffer);

// Answers of the host's message boxes.
inline constexpr int16_t HostAnswerYes = 0x5001;
inline constexpr int16_t HostAnswerNo = 0x5002;
inline constexpr int16_t HostAnswerIgnore = 0x5006;

// Styles of the host's message boxes as the plug-in passes them; what each
// looks like is the host's.
inline constexpr int32_t HostBoxStyleQuestion = 14;            // 52028: the transfer's questions
inline constexpr int32_t HostBoxStyleStop = 1;                 // 52029: the STOP box at attach
inline constexpr int32_t HostBoxStyleMissingEntry = 0x700C0;   // 52028: a missing host entry

// The host's boxes mark a value inside their text, 0x02 before it and 0x01
// after it; a box of another's, such as the system's, shows no markers.
constexpr bool IsHostValueMarker(char c) { return c == '\x02' || c == '\x01'; }

// The modes of the settings store, 52224: the values are destinations, 16
// bits for each "%d", or the values themselves.
inline constexpr int16_t SettingRead = 1;
inline constexpr int16_t SettingWrite = 2;

// The register table, tabkasa_wys: its number for 52256, and the command on
// it that sends the goods descriptions.
inline constexpr int32_t RegisterTable = 1;
inline constexpr char RegisterTableName[] = "tabkasa_wys";
inline constexpr int32_t SendGoodsCommand = 0x3F00;

// The two values 52229 is given before the walk over the records; their
// meaning is the host's.
inline constexpr int32_t BeforeWalkFirstValue = 0;
inline constexpr int32_t BeforeWalkSecondValue = 262;

// The answer of 52278 and 52279 while the walk goes on: it has begun, and
// the cursor stands on a record.
inline constexpr int32_t CursorGoesOn = 1;

// The link's answers: 52355 and 52359 answer 0 when the link opened and the
// line went out; 52357 answers the byte received, or -1 when none came
// within the time-out.
inline constexpr int32_t LinkDone = 0;
inline constexpr int32_t NothingReceived = -1;

// A table's handler, called by the host for every command on the table.
using TableHandler = int32_t HOST_CALLEE_POPS (*)(
    int32_t command, int16_t context, void *tableState, uint32_t, uint32_t, uint32_t,
    uint32_t, uint32_t, uint32_t, int16_t, uint32_t);
