#include "support/plugin_loader.h"

#include <cstring>

LoadedPlugin::LoadedPlugin()
    : module_(LoadLibraryA(Path().c_str())),
      // GetProcAddress hands every export back as FARPROC; the entry's own type is the plug-in's.
      entry_(module_ ? reinterpret_cast<PluginEntryFunction>(
                           reinterpret_cast<void *>(GetProcAddress(module_, MAKEINTRESOURCEA(PluginEntryOrdinal))))
                     : nullptr) {}

LoadedPlugin::~LoadedPlugin() {
    if (module_) FreeLibrary(module_);
}

bool LoadedPlugin::Contains(const void *address) const {
    auto base = reinterpret_cast<const unsigned char *>(module_);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
    auto p = static_cast<const unsigned char *>(address);
    return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
}

void **LoadedPlugin::DelayImportEntry(const char *dll, const char *function) const {
    auto base = reinterpret_cast<unsigned char *>(module_);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS32 *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (directory.Size == 0) return nullptr;
    for (auto d = reinterpret_cast<IMAGE_DELAYLOAD_DESCRIPTOR *>(base + directory.VirtualAddress); d->DllNameRVA; ++d) {
        if (std::strcmp(reinterpret_cast<char *>(base + d->DllNameRVA), dll) != 0) continue;
        auto names = reinterpret_cast<uint32_t *>(base + d->ImportNameTableRVA);
        for (int i = 0; names[i] != 0; ++i)
            if (!(names[i] & IMAGE_ORDINAL_FLAG32) && std::strcmp(reinterpret_cast<char *>(base + names[i] + 2), function) == 0)
                return reinterpret_cast<void **>(base + d->ImportAddressTableRVA) + i;
    }
    return nullptr;
}

std::string LoadedPlugin::Path() {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe, n);
    return path.substr(0, path.find_last_of("\\/") + 1) + "kvx_manager.dll";
}
