/*
 * Swaps one named import of a loaded module by overwriting its address table entry in memory.
 */
#include "support/import_patch.h"

#include "support/pe_image.h"

void *PatchImport(HMODULE module, const char *dll, const char *function, void *replacement) {
    uint32_t rva = PeImage::Loaded(module).ImportEntry(dll, function);
    if (rva == 0) return nullptr;
    auto entry = reinterpret_cast<void **>(reinterpret_cast<unsigned char *>(module) + rva);
    DWORD protection;
    VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
    void *before = *entry;
    *entry = replacement;
    // The call must have somewhere to write the old protection, so the variable serves twice.
    VirtualProtect(entry, sizeof *entry, protection, &protection);
    return before;
}
