// The floor of the load benchmark: a DLL built by the same toolchain with the
// same options as the plug-in, whose entry does nothing.
#include <cstdint>

extern "C" int32_t __stdcall MinimalEntry(void *, char *) { return 0; }
