// The host program's side of the boundary: the services of its module TARVIK
// that the plug-in calls, the callbacks and records the two share. The
// plug-in calls the services through host_calls.h; the simulated host defines
// them against these same types.
//
// Every argument travels in a 32-bit stack slot, 16-bit integers included.
// Texts are NUL-terminated, in the Mazovia code page.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define HOST_CALLEE_POPS __attribute__((stdcall))
#define HOST_CALLER_POPS __attribute__((cdecl))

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

// The services, by ordinal.
using HostService52006 = uint32_t HOST_CALLEE_POPS(const char *date);  // build-date code; null: the host's own
using HostService52023 = int32_t HOST_CALLER_POPS(int32_t code, int16_t *value, int32_t zero, const char *text);  // installation notice
using HostService52028 = int16_t HOST_CALLEE_POPS(const char *title, const char *text, int32_t style);  // modal message box
using HostService52029 = int32_t HOST_CALLER_POPS(const char *caption, const char *format, int32_t style, ...);  // formatted message box
using HostService52030 = int32_t HOST_CALLEE_POPS(const char *text);  // message
using HostService52133 = int32_t HOST_CALLEE_POPS(char *description);  // treats a goods description in place
using HostService52158 = int32_t HOST_CALLEE_POPS(char *from, char *to, int32_t, int32_t);  // Mazovia to the Windows code page
using HostService52224 = int16_t HOST_CALLER_POPS(int16_t mode, const char *section, const char *key, const char *format, va_list values);  // settings store
using HostService52229 = int32_t HOST_CALLEE_POPS(int32_t, int32_t);  // before the walk over the records
using HostService52230 = int32_t HOST_CALLEE_POPS();  // after the walk
using HostService52256 = void *HOST_CALLEE_POPS(int32_t table);  // a table's descriptor
using HostService52278 = int32_t HOST_CALLEE_POPS(void *cursor, void *descriptor, int32_t context, int32_t, int32_t, int32_t);  // start the record cursor
using HostService52279 = int32_t HOST_CALLEE_POPS(void *cursor);  // next record
using HostService52281 = int32_t HOST_CALLEE_POPS(void *cursor);  // end the record cursor
using HostService52355 = int16_t HOST_CALLEE_POPS(void *link);  // open the link
using HostService52356 = int32_t HOST_CALLEE_POPS();  // close the link
using HostService52357 = int16_t HOST_CALLEE_POPS(int32_t timeout);  // receive one byte, -1 for none
using HostService52359 = int16_t HOST_CALLEE_POPS(const char *bytes, int32_t length);  // send bytes
// Fills a link descriptor. The last 0 is for a host that declares 52374
// with six arguments and this one with seven; a host that declares 52374
// with seven takes the 0 there and leaves this one above its own six.
using HostService52361 = int32_t HOST_CALLEE_POPS(void *link, int16_t, int16_t, int16_t, int32_t, int32_t, int32_t zero);
using HostService52363 = int32_t HOST_CALLEE_POPS(int32_t index);  // the record about to be sent
using HostService52373 = int32_t HOST_CALLEE_POPS(int16_t, int16_t, int32_t);  // first link value
using HostService52374 = int32_t HOST_CALLEE_POPS(int16_t, char *, int16_t, int32_t, int32_t, int32_t *retained, int32_t);  // second link value (the last 0: see 52361)
using HostService52454 = int16_t HOST_CALLEE_POPS(int16_t context);  // register number
