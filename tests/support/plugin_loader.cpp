#include "support/plugin_loader.h"

LoadedPlugin::LoadedPlugin(const std::string &path)
    : module_(LoadLibraryA(path.c_str())),
      entry_(module_ ? reinterpret_cast<PluginEntryFunction>(
                           reinterpret_cast<void *>(GetProcAddress(module_, MAKEINTRESOURCEA(30001))))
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

std::string LoadedPlugin::Path() {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe, n);
    return path.substr(0, path.find_last_of("\\/") + 1) + "kvx_manager.dll";
}
