#pragma once
#include <windows.h>

// Points module's import of dll!function at replacement; answers the address
// it held before, or null when the module does not import it by name.
void *PatchImport(HMODULE module, const char *dll, const char *function, void *replacement);

// The same for this program's own import of a KERNEL32 function, typed:
// answers what the import held, to call on and to put back afterwards.
template <typename F> F ReplaceOwnKernel32Import(const char *function, F replacement) {
    return reinterpret_cast<F>(
        PatchImport(GetModuleHandleA(nullptr), "kernel32.dll", function, reinterpret_cast<void *>(replacement)));
}
