// Loads a fresh copy of the built plug-in (or of the DLL at path) for one
// test and unloads it after, so that each test starts from the module state
// of a new load.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "hostapi/host_services.h"

class LoadedPlugin {
public:
    LoadedPlugin() : LoadedPlugin(Path()) {}
    explicit LoadedPlugin(const std::string &path);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin &) = delete;
    LoadedPlugin &operator=(const LoadedPlugin &) = delete;

    HMODULE Module() const { return module_; }
    PluginEntryFunction Entry() const { return entry_; }
    bool Contains(const void *address) const;  // inside the plug-in's image
    // The IAT entry of a delay-loaded function, through the delay-import
    // directory of the image in memory; null when the table lacks it.
    void **DelayImportEntry(const char *dll, const char *function) const;
    static std::string Path();                 // of the built DLL

private:
    HMODULE module_;
    PluginEntryFunction entry_;
};
