// A process without the host's module: the plug-in still loads.
#include <gtest/gtest.h>

#include "hostapi/module_state.h"
#include "support/plugin_loader.h"

namespace {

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
