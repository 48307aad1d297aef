// kvx_manager.dll as it ships: the stripped copy for the host's folder. It is
// the tested DLL without its debug information, the host attaches it, it
// brings no thread machinery into the host's process, and it imports at load
// exactly what bench/README.md lists.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "simhost/simhost.h"
#include "support/host_log.h"
#include "support/pe_image.h"
#include "support/plugin_loader.h"

namespace {

std::string EnvironmentPath(const char *variable) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(variable, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// The shipped copy, its Windows path in SHIPPED_PLUGIN; its debug file lies beside it.
std::string ShippedPath() { return EnvironmentPath("SHIPPED_PLUGIN"); }

PeImage ImageOf(const std::string &path) {
    std::optional<PeImage> image = PeImage::Read(path);
    if (!image) throw std::runtime_error("cannot read " + path);
    return *image;
}

bool IsDebugSection(const PeSection &section) { return section.name.rfind(".debug", 0) == 0; }

const PeSection *SectionNamed(const std::vector<PeSection> &sections, const std::string &name) {
    for (const PeSection &section : sections)
        if (section.name == name) return &section;
    return nullptr;
}

// CRC-32 as .gnu_debuglink holds it, by the system's own routine.
uint32_t Crc32Of(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(file), {});
    using Crc32 = DWORD WINAPI(DWORD, const BYTE *, INT);
    auto crc32 = reinterpret_cast<Crc32 *>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlComputeCrc32")));
    if (crc32 == nullptr) throw std::runtime_error("ntdll has no RtlComputeCrc32");
    return crc32(0, bytes.data(), static_cast<INT>(bytes.size()));
}

TEST(ShippedPlugin, AttachesAndHooksTheRegisterTableThenDetaches) {
    SimReset();
    SimSetSetting("KVXBox", "Pytaj", "1");
    LoadedPlugin shipped(ShippedPath());
    ASSERT_NE(shipped.Entry(), nullptr) << ShippedPath();
    char title[64] = {};
    EXPECT_EQ(shipped.Entry()(SimHostQuery, title), 0);
    EXPECT_TRUE(shipped.Contains(HandlerInDescriptor()));
    EXPECT_EQ(shipped.Entry()(nullptr, nullptr), 0);
    EXPECT_EQ(HandlerInDescriptor(), reinterpret_cast<void *>(SimHostTableHandler));
}

TEST(ShippedPlugin, HoldsTheTestedDllsSectionsAndNoDebugInformation) {
    std::vector<PeSection> tested = ImageOf(LoadedPlugin::Path()).Sections();
    std::vector<PeSection> shipped = ImageOf(ShippedPath()).Sections();
    int kept = 0;
    for (const PeSection &section : tested) {
        if (IsDebugSection(section)) continue;
        const PeSection *copy = SectionNamed(shipped, section.name);
        ASSERT_NE(copy, nullptr) << section.name;
        EXPECT_EQ(copy->bytes, section.bytes) << section.name;
        ++kept;
    }
    EXPECT_GT(kept, 0);
    EXPECT_NE(SectionNamed(tested, ".debug_info"), nullptr);
    for (const PeSection &section : shipped) EXPECT_FALSE(IsDebugSection(section)) << section.name;
}

// Every section is mapped apart at each load: the tables and the zero-filled
// data are folded into these. The zeros come last in .data and are not in
// the file; the loader supplies them.
TEST(ShippedPlugin, HasItsFiveSectionsAndLeavesTheZerosOfItsDataOutOfTheFile) {
    PeImage shipped = ImageOf(ShippedPath());
    std::vector<PeSection> sections = shipped.Sections();
    std::vector<std::string> names;
    for (const PeSection &section : sections) names.push_back(section.name);
    EXPECT_EQ(names, (std::vector<std::string>{".text", ".data", ".rdata", ".reloc", ".gnu_debuglink"}));
    const PeSection *data = SectionNamed(sections, ".data");
    ASSERT_NE(data, nullptr);
    EXPECT_LT(data->bytes.size(), data->virtualSize);
    // Its file bytes end within the file alignment of where the zeros begin.
    uint32_t alignment = shipped.Headers().OptionalHeader.FileAlignment;
    ASSERT_GE(data->bytes.size(), alignment);
    EXPECT_TRUE(std::any_of(data->bytes.end() - alignment, data->bytes.end(), [](unsigned char b) { return b != 0; }))
        << "the last " << alignment << " bytes of .data in the file are all zero";
}

// The strip writes the time of day unless told otherwise: the shipped DLL
// must come out the same at every build, at the tested DLL's base.
// The time stamp, the commit's (tests/debug_directory_test.cpp), not the strip's.
TEST(ShippedPlugin, HasTheTestedDllsTimeStampAndBase) {
    PeImage shipped = ImageOf(ShippedPath());
    PeImage tested = ImageOf(LoadedPlugin::Path());
    EXPECT_EQ(shipped.Headers().FileHeader.TimeDateStamp, tested.Headers().FileHeader.TimeDateStamp);
    EXPECT_EQ(shipped.Headers().OptionalHeader.ImageBase, tested.Headers().OptionalHeader.ImageBase);
}

TEST(ShippedPlugin, NamesItsDebugFileWithTheFilesChecksum) {
    std::vector<PeSection> shipped = ImageOf(ShippedPath()).Sections();
    const PeSection *link = SectionNamed(shipped, ".gnu_debuglink");
    ASSERT_NE(link, nullptr);
    // The file's name, NUL-padded to four bytes, then its CRC-32.
    const std::string name = "kvx_manager.dll.debug";
    std::size_t crcAt = (name.size() + 4) / 4 * 4;
    ASSERT_GE(link->bytes.size(), crcAt + 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(link->bytes.data())), name);
    uint32_t crc;
    std::memcpy(&crc, link->bytes.data() + crcAt, sizeof crc);
    std::string shippedPath = ShippedPath();
    std::string debugFile = shippedPath.substr(0, shippedPath.find_last_of("\\/") + 1) + name;
    EXPECT_EQ(crc, Crc32Of(debugFile));
}

// Functions that start, end or steer threads, and process-wide exception
// handlers: none of them belongs in a plug-in that starts no threads and
// catches nothing.
const std::set<std::string> ThreadFunctions = {
    "CreateThread", "CreateRemoteThread", "CreateRemoteThreadEx", "ExitThread", "TerminateThread",
    "SuspendThread", "ResumeThread", "GetThreadContext", "SetThreadContext", "SetThreadPriority",
    "QueueUserAPC", "_beginthread", "_beginthreadex", "_endthread", "_endthreadex",
    "AddVectoredExceptionHandler", "RemoveVectoredExceptionHandler",
    "AddVectoredContinueHandler", "RemoveVectoredContinueHandler"};

TEST(ShippedPlugin, ImportsNoThreadOrVectoredHandlerFunction) {
    PeImage image = ImageOf(ShippedPath());
    std::vector<PeImport> imports = image.Imports();
    std::vector<PeImport> delayed = image.DelayImports();
    imports.insert(imports.end(), delayed.begin(), delayed.end());
    ASSERT_FALSE(imports.empty());
    for (const PeImport &import : imports)
        for (const std::string &function : import.functions)
            EXPECT_FALSE(ThreadFunctions.count(function)) << import.module << "!" << function;
}

// The rows "| `MODULE` | `FUNCTION` | why |" of the list of load-time
// imports in the file (bench/README.md), under its heading; each as
// "MODULE!FUNCTION".
constexpr char ImportListHeading[] = "### What the DLL imports at load";

std::set<std::string> DocumentedImports(const std::string &path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::set<std::string> listed;
    bool inList = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("#", 0) == 0) inList = line == ImportListHeading;
        if (!inList || line.rfind("| `", 0) != 0) continue;
        std::size_t moduleEnd = line.find('`', 3);
        std::size_t functionStart = line.find("| `", moduleEnd);
        std::size_t functionEnd = functionStart == std::string::npos ? functionStart : line.find('`', functionStart + 3);
        if (functionEnd == std::string::npos) throw std::runtime_error("a row without a function: " + line);
        listed.insert(line.substr(3, moduleEnd - 3) + "!" + line.substr(functionStart + 3, functionEnd - functionStart - 3));
    }
    return listed;
}

TEST(ShippedPlugin, ImportsAtLoadExactlyWhatTheBenchmarksReadmeLists) {
    std::set<std::string> imported;
    for (const PeImport &import : ImageOf(ShippedPath()).Imports())
        for (const std::string &function : import.functions) imported.insert(import.module + "!" + function);
    std::set<std::string> listed = DocumentedImports(EnvironmentPath("LOAD_IMPORTS_LIST"));
    ASSERT_FALSE(listed.empty()) << "no list under \"" << ImportListHeading << "\"";
    EXPECT_EQ(imported, listed);
}

}  // namespace
