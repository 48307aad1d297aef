// The host program's side of the boundary: the callbacks, records and values
// that the plug-in and its module TARVIK share, and the types of the services
// that the plug-in calls (generated from host_services.txt). The plug-in calls
// the services through host_calls.h; the simulated host defines them against
// these same types.
//
// Every argument travels in a 32-bit stack slot, 16-bit integers included.
// Texts are NUL-terminated, in the Mazovia code page.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostapi/host_conventions.h"
#include "hostapi/host_service_types.h"

// The host's callback handed over at attach; the caller removes the two
// arguments. Request 1 answers the capability flags, request 2 a replacement
// for a window-system function, by name.
using HostQuery = intptr_t HOST_CALLER_POPS (*)(int32_t request, intptr_t argument);
inline constexpr int32_t HostQueryCapabilities = 1;
inline constexpr int32_t HostQueryReplacement = 2;

// Answers of the host's message boxes.
inline constexpr int16_t HostAnswerYes = 0x5001;
inline constexpr int16_t HostAnswerNo = 0x5002;
inline constexpr int16_t HostAnswerIgnore = 0x5006;

// A table's handler, called by the host for every command on the table.
using TableHandler = int32_t HOST_CALLEE_POPS (*)(
    int32_t command, int16_t context, void *tableState, uint32_t, uint32_t, uint32_t,
    uint32_t, uint32_t, uint32_t, int16_t, uint32_t);

// The host's descriptor of a table, reached by byte offsets.
inline constexpr std::size_t TableVersionOffset = 6;        // int16_t
inline constexpr std::size_t TableRecordBufferOffset = 8;   // char *
inline constexpr std::size_t TableHandlerOffset = 104;      // TableHandler

// The register table's record buffer: two texts at byte offsets.
inline constexpr std::size_t RecordTextOffset = 4;
inline constexpr std::size_t RecordDescriptionOffset = 142;

// Areas the host fills for the plug-in.
inline constexpr std::size_t RecordCursorSize = 196;
inline constexpr std::size_t LinkDescriptorSize = 349;
