#pragma once
#include <windows.h>

// Points module's import of dll!function at replacement; answers the address
// it held before, or null when the module does not import it by name.
void *PatchImport(HMODULE module, const char *dll, const char *function, void *replacement);
