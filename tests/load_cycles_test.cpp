// The built plug-in loaded, attached, detached and unloaded again and again,
// as a host that loads its plug-ins on demand does.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "simhost/simhost.h"
#include "support/import_patch.h"
#include "support/plugin_loader.h"
#include "support/process_resources.h"

namespace {

// A module entry of the loader keeps its 16-bit count of references right
// after its flags; -1 marks a module that stays for good.
constexpr std::size_t LoaderEntryReferences = 0x38;

// Every loaded module's count of references, by its base address.
std::map<void *, int16_t> ModuleReferences() {
    PEB *peb;
    asm("movl %%fs:0x30, %0" : "=r"(peb));
    std::map<void *, int16_t> references;
    LIST_ENTRY *list = &peb->Ldr->InMemoryOrderModuleList;
    for (LIST_ENTRY *link = list->Flink; link != list; link = link->Flink) {
        auto *entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        int16_t count;
        std::memcpy(&count, reinterpret_cast<unsigned char *>(entry) + LoaderEntryReferences, sizeof count);
        references[entry->DllBase] = count;
    }
    return references;
}

// The plug-in's one import that takes a module reference, watched.
int ModulesLoaded;
HMODULE WINAPI CountingLoadLibraryA(const char *name) {
    ++ModulesLoaded;
    return LoadLibraryA(name);
}

TEST(LoadCycles, AThousandLeaveNoTlsIndexNoHandleNoMemoryAndNoModuleReferenceBehind) {
    SimReset();
    SimSetSetting("KVXBox", "Pytaj", "1");
    SimScript()->recordCalls = false;
    // A first cycle, for what the system loads once and keeps.
    { LoadedPlugin first; }
    TakeProcessResources();
    std::map<void *, int16_t> references = ModuleReferences();
    ProcessResources before = TakeProcessResources();
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);

    ModulesLoaded = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        LoadedPlugin plugin;
        ASSERT_NE(plugin.Entry(), nullptr) << "cycle " << cycle;
        PatchImport(plugin.Module(), "kernel32.dll", "LoadLibraryA", reinterpret_cast<void *>(CountingLoadLibraryA));
        ASSERT_EQ(plugin.Entry()(SimHostQuery, nullptr), 0) << "cycle " << cycle;
        // An alias function bound through the plug-in's own table: its
        // module is KERNEL32 as it is loaded, without a reference.
        auto isDebuggerPresent = reinterpret_cast<BOOL(WINAPI **)()>(plugin.DelayImportEntry("32DOS.dll", "IsDebuggerPresent"));
        ASSERT_NE(isDebuggerPresent, nullptr);
        (*isDebuggerPresent)();
        ASSERT_EQ(reinterpret_cast<void *>(*isDebuggerPresent),
                  reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("KERNEL32.dll"), "IsDebuggerPresent")));
        ASSERT_EQ(plugin.Entry()(nullptr, nullptr), 0) << "cycle " << cycle;
    }
    QueryPerformanceCounter(&end);
    ProcessResources after = TakeProcessResources();
    std::printf("1000 cycles of load, attach, detach and unload in %.0f ms: %s\n",
                1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart),
                ResourceChange(before, after).c_str());
    EXPECT_EQ(ModulesLoaded, 0);

    EXPECT_EQ(GetModuleHandleA(LoadedPlugin::Path().c_str()), nullptr) << "the plug-in is gone";
    EXPECT_EQ(ModuleReferences(), references);
    EXPECT_TRUE(after == before) << ResourceChange(before, after);
}

}  // namespace
