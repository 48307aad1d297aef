// A process without the host's module: the plug-in still loads.
#include <gtest/gtest.h>

#include <string>

#include "hostapi/module_state.h"
#include "support/import_patch.h"
#include "support/plugin_loader.h"

namespace {

std::string AskedName;
decltype(&GetModuleHandleA) RealGetModuleHandle;

HMODULE WINAPI RecordingGetModuleHandle(LPCSTR name) {
    AskedName = name == nullptr ? "(null)" : name;
    return RealGetModuleHandle(name);
}

// The host is found by its bare module name, as a host of any Windows finds
// it, never by a name with a path or an extension.
TEST(NoHostModule, IsLookedUpByItsBareName) {
    ASSERT_EQ(HostModule, nullptr);
    RealGetModuleHandle = ReplaceOwnKernel32Import("GetModuleHandleA", &RecordingGetModuleHandle);
    ASSERT_NE(RealGetModuleHandle, nullptr);
    FindHostModule();
    ReplaceOwnKernel32Import("GetModuleHandleA", RealGetModuleHandle);
    EXPECT_EQ(AskedName, "TARVIK");
}

TEST(NoHostModule, PluginLoadsAndHostModuleStaysNull) {
    ASSERT_EQ(GetModuleHandleA("TARVIK"), nullptr);
    LoadedPlugin plugin;
    EXPECT_NE(plugin.Module(), nullptr);
    EXPECT_NE(plugin.Entry(), nullptr);
    FindHostModule();
    EXPECT_EQ(HostModule, nullptr);
}

TEST(NoHostModule, IsFoundOnceLoadedAndThenKept) {
    FindHostModule();
    ASSERT_EQ(HostModule, nullptr);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe);
    path = path.substr(0, path.find_last_of("\\/")) + "\\..\\host\\full\\TARVIK.dll";
    HMODULE host = LoadLibraryA(path.c_str());
    ASSERT_NE(host, nullptr);
    FindHostModule();
    EXPECT_EQ(HostModule, host);
}

}  // namespace
