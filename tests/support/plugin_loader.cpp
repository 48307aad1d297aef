/*
 * Holds one load of a DLL from construction to destruction. A failed load throws nothing and
 * leaves the module and entry null, so a caller must check before use; questions about the mapped
 * image go to PeImage.
 */
#include "support/plugin_loader.h"

#include "support/pe_image.h"

LoadedPlugin::LoadedPlugin(const std::string &path)
    : module_(LoadLibraryA(path.c_str())),
      // GetProcAddress hands every export back as FARPROC; the entry's own type is the plug-in's.
      entry_(module_ ? reinterpret_cast<PluginEntryFunction>(
                           reinterpret_cast<void *>(GetProcAddress(module_, MAKEINTRESOURCEA(PluginEntryOrdinal))))
                     : nullptr) {}

LoadedPlugin::~LoadedPlugin() {
    if (module_) FreeLibrary(module_);
}

bool LoadedPlugin::Contains(const void *address) const {
    auto base = reinterpret_cast<const unsigned char *>(module_);
    auto p = static_cast<const unsigned char *>(address);
    return p >= base && p < base + PeImage::Loaded(module_).Headers().OptionalHeader.SizeOfImage;
}

void **LoadedPlugin::DelayImportEntry(const char *dll, const char *function) const {
    uint32_t rva = PeImage::Loaded(module_).DelayImportEntry(dll, function);
    return rva ? reinterpret_cast<void **>(reinterpret_cast<unsigned char *>(module_) + rva) : nullptr;
}

std::string LoadedPlugin::Path() {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe, n);
    // The separator is kept, so C:\bin\t.exe gives C:\bin\kvx_manager.dll; without one, npos + 1
    // is 0 and the bare file name remains.
    return path.substr(0, path.find_last_of("\\/") + 1) + "kvx_manager.dll";
}
