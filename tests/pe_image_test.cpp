// What the built kvx_manager.dll holds, read from the file itself.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/plugin_image.h"
#include "support/plugin_loader.h"

namespace {

// The machine and the optional header's magic must agree on 32 bits, since a 32-bit process can't
// load any other image.
TEST(PluginImage, IsA32BitDll) {
    PeImage image = PluginImage();
    const IMAGE_NT_HEADERS32 &nt = image.Headers();
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_TRUE(nt.FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
}

// Without a name, the function can be fetched by ordinal only.
TEST(PluginImage, ExportsOrdinal30001AloneWithoutAName) {
    PeImage image = PluginImage();
    EXPECT_EQ(image.ExportModuleName(), "kvx_manager.dll");
    std::vector<PeExport> exports = image.Exports();
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].ordinal, 30001u);
    EXPECT_EQ(exports[0].name, "");
}

// Names are lowered first because Windows ignores their case. Delay-loaded modules such as
// USER32.dll sit in a table of their own and aren't checked here.
TEST(PluginImage, ImportsSystemDllsOnly) {
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "ntdll.dll"};
    PeImage image = PluginImage();
    for (const PeImport &import : image.Imports()) {
        EXPECT_TRUE(system.count(LowerCase(import.module))) << import.module << " is not a system DLL";
    }
}

}  // namespace
