// Host entries that the host does not export: the user's question, and the
// do-nothing replacements put in their place when the user ignores it.
#pragma once
#include <cstdint>

// Tells the user that entry (an ordinal below 0x10000, or the address of an
// export name) is missing from modulePath (null: the process's executable)
// and asks whether to ignore it. 1 when the user ignores, 0 otherwise.
int32_t ReportMissingHostEntry(uintptr_t entry, const char *modulePath);

// Stores in slot the NullStub that entry's number names, or null when none
// fits: an ordinal's last two digits, or the number after a name's last '@',
// read as argument bytes.
void PickNullStub(uintptr_t entry, void **slot);

// The plug-in's own exception for a call through an entry that has no
// function; its parameters are the ordinal and the caller's return address.
inline constexpr uint32_t EmptyHostEntryException = 0xE04B5658;  // 'KVX'
extern "C" [[noreturn]] void __stdcall RaiseEmptyHostEntry(uint32_t ordinal, void *returnAddress);
