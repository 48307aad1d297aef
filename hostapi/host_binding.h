// The binding table's binding: one entry per host service, bound at its
// first call. The table itself is generated (hostapi/host_binding_table.h).
#pragma once
#include <cstdint>

// Puts each entry's binder into its slot: what the slots hold from load on,
// before anything calls through them.
void PrepareHostBindingSlots();

// Binds an entry: looks it up in the host's module and writes the result, or
// the replacement the user allows, into its slot. An entry of the table left
// without either keeps its binder and is marked refused, so that a call
// through it raises EmptyHostEntryException; so it is while the user is
// asked. Called by the binders only; it removes its own two arguments. entry
// is an ordinal below 0x10000 or the address of an export name.
extern "C" void __stdcall BindHostFunction(uintptr_t entry, void **slot);
