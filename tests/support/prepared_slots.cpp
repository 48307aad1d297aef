// A program that links the plug-in's code (kvx_objects) has the binding
// table's slots hold their binders before main, as the DLL's load
// notification has them at load.
#include "hostapi/host_binding.h"

namespace {

[[maybe_unused]] const bool SlotsPrepared = (PrepareHostBindingSlots(), true);

}  // namespace
