// The version resource of the built kvx_manager.dll, what Explorer's
// Properties shows of the build a shop runs: read from the file's resource
// directory by the tests' own reader, and by the system's version functions
// as Explorer reads it. The rest of what the host sees (the export, the
// imports, the delay-import table) the other tests of the file check.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/plugin_image.h"
#include "support/plugin_loader.h"
#include "support/version_info.h"

namespace {

// The project's one version number (CMakeLists.txt), as the build gave it,
// and the commit built, as git gave it to tests/CMakeLists.txt (empty
// outside a checkout, where the cases that need it skip).
constexpr char ProjectVersion[] = KVX_VERSION;
constexpr char GitCommit[] = KVX_GIT_COMMIT;
constexpr char GitCommitTime[] = KVX_GIT_COMMIT_TIME;
constexpr uint16_t PolishLanguage = 0x0415;
constexpr uint16_t Utf16CodePage = 1200;
const std::string StringTable = "041504B0";

#define SKIP_OUTSIDE_A_CHECKOUT() \
    if (GitCommit[0] == '\0') GTEST_SKIP() << "the tests were configured outside a git checkout"

// The build number: the commit hash's first 16 bits, its first four hex digits.
uint32_t BuildNumber() { return static_cast<uint32_t>(std::stoul(std::string(GitCommit, 4), nullptr, 16)); }

// The version as the fixed part's two halves hold it, major.minor.patch.build.
void FixedNumbers(uint32_t *high, uint32_t *low) {
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(ProjectVersion, "%u.%u.%u", &major, &minor, &patch), 3) << ProjectVersion;
    *high = major << 16 | minor;
    *low = patch << 16 | BuildNumber();
}

VersionInfo BuiltVersionInfo() {
    std::vector<PeResource> resources = PluginImage().Resources(16 /* RT_VERSION */, VS_VERSION_INFO);
    if (resources.size() != 1) throw std::runtime_error("not one version resource but " + std::to_string(resources.size()));
    std::optional<VersionInfo> info = ReadVersionInfo(resources[0].bytes);
    if (!info) throw std::runtime_error("the version resource is not a well-formed VS_VERSIONINFO");
    return *info;
}

TEST(VersionResource, OneInPolishWithTheProjectsVersionForADll) {
    SKIP_OUTSIDE_A_CHECKOUT();
    std::vector<PeResource> resources = PluginImage().Resources(16 /* RT_VERSION */, VS_VERSION_INFO);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].language, PolishLanguage);

    VersionInfo info = BuiltVersionInfo();
    uint32_t high, low;
    FixedNumbers(&high, &low);
    EXPECT_EQ(info.fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.fixed.dwFileVersionMS, high);
    EXPECT_EQ(info.fixed.dwFileVersionLS, low);
    EXPECT_EQ(info.fixed.dwProductVersionMS, high);
    EXPECT_EQ(info.fixed.dwProductVersionLS, low);
    EXPECT_EQ(info.fixed.dwFileFlags & info.fixed.dwFileFlagsMask, 0u) << "no debug, pre-release or patched flag";
    EXPECT_EQ(info.fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(info.fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(info.translations, std::vector<uint32_t>{uint32_t{Utf16CodePage} << 16 | PolishLanguage});
}

// Exactly these values: the project's own names, no maker's or other
// product's; the versions with the build number and the commit.
TEST(VersionResource, TextsNameThisProjectTheDllAndTheCommit) {
    SKIP_OUTSIDE_A_CHECKOUT();
    VersionInfo info = BuiltVersionInfo();
    ASSERT_EQ(info.strings.size(), 1u);
    ASSERT_EQ(info.strings.begin()->first, StringTable);
    const std::map<std::string, std::string> expected = {
        {"CompanyName", "the kvx_manager developers"},
        {"FileDescription", "Programowanie urządzenia zbiorczego"},
        {"FileVersion", std::string(ProjectVersion) + "." + std::to_string(BuildNumber())},
        {"InternalName", "kvx_manager"},
        {"LegalCopyright", "Copyright © 2026 the kvx_manager developers"},
        {"OriginalFilename", "kvx_manager.dll"},
        {"ProductName", "kvx_manager"},
        {"ProductVersion", std::string(ProjectVersion) + " (commit " + std::string(GitCommit, 12) + ")"},
    };
    EXPECT_EQ(info.strings.begin()->second, expected);
    EXPECT_EQ(info.strings.begin()->second["OriginalFilename"], PluginImage().ExportModuleName());
}

std::wstring Wide(const std::string &text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                    static_cast<int>(wide.size())));
    return wide;
}

TEST(VersionResource, TheSystemReadsTheSameAsExplorerWould) {
    SKIP_OUTSIDE_A_CHECKOUT();
    std::wstring path = Wide(LoadedPlugin::Path());
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << "error " << GetLastError();
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    uint32_t high, low;
    FixedNumbers(&high, &low);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);

    VersionInfo ours = BuiltVersionInfo();
    for (const auto &[key, value] : ours.strings.begin()->second) {
        std::wstring query = L"\\StringFileInfo\\" + Wide(StringTable) + L"\\" + Wide(key);
        wchar_t *text = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void **>(&text), &length)) << key;
        EXPECT_EQ(Utf8Of(std::wstring(text, wcsnlen(text, length))), value) << key;
    }
}

// The DLL carries its fixed preferred base and the commit's time, not the
// build's, so that two builds of one commit are the same file; a host
// process has the base free.
TEST(PluginImage, LoadsAtItsOwnPreferredBaseWithTheCommitsTime) {
    PeImage image = PluginImage();
    LoadedPlugin plugin;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plugin.Module()), image.Headers().OptionalHeader.ImageBase);
    SKIP_OUTSIDE_A_CHECKOUT();
    EXPECT_EQ(image.Headers().FileHeader.TimeDateStamp, std::stoul(GitCommitTime));
}

}  // namespace
