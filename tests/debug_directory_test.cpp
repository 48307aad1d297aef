// What a crash tool or a symbol store reads of kvx_manager.dll to find its
// symbols and to tell one build from another: the debug directory's
// CodeView record, which names the PDB by its file name, GUID and age, and
// the time stamps. Read from the tested DLL, from the shipped copy and from
// the module the loader mapped, against the PDB as this test reads it (its
// MSF streams, by the layout that Microsoft's PDB tools write) and against
// the commit that git named when the tests were configured.
#include <gtest/gtest.h>

#include <windows.h>
#include <imagehlp.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/pe_image.h"
#include "support/plugin_loader.h"

namespace {

// The commit's time as git gave it to tests/CMakeLists.txt: empty outside a checkout.
constexpr char GitCommitTime[] = KVX_GIT_COMMIT_TIME;
constexpr char PdbName[] = "kvx_manager.pdb";

std::string EnvironmentPath(const char *variable) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(variable, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

std::vector<unsigned char> FileBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

uint32_t U32(const std::vector<unsigned char> &bytes, std::size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("read past the end at " + std::to_string(at));
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The PDB's info stream (stream 1): its version, signature, age and GUID.
struct PdbInfo {
    uint32_t version, signature, age;
    std::vector<unsigned char> guid;
};

// An MSF 7.00 file: a superblock (magic; block size; free block map; block
// count; the stream directory's size; a reserved word; the block holding
// the directory's block numbers), then blocks. The directory: the stream
// count, each stream's size, then each stream's block numbers in turn.
PdbInfo ReadPdbInfo(const std::vector<unsigned char> &pdb) {
    static const char magic[] = "Microsoft C/C++ MSF 7.00\r\n\x1a" "DS\0\0";
    if (pdb.size() < 56 || std::memcmp(pdb.data(), magic, 32) != 0) throw std::runtime_error("not an MSF 7.00 file");
    uint32_t block = U32(pdb, 32), directoryBytes = U32(pdb, 44), blockMap = U32(pdb, 52);
    auto blocks = [&](uint32_t bytes) { return (bytes + block - 1) / block; };
    auto gather = [&](const std::vector<uint32_t> &numbers, uint32_t bytes) {
        std::vector<unsigned char> stream;
        for (uint32_t number : numbers) {
            if ((uint64_t{number} + 1) * block > pdb.size()) throw std::runtime_error("a block past the file's end");
            stream.insert(stream.end(), pdb.begin() + number * block, pdb.begin() + (number + 1) * block);
        }
        stream.resize(bytes);
        return stream;
    };
    std::vector<uint32_t> directoryBlocks;
    for (uint32_t i = 0; i < blocks(directoryBytes); ++i) directoryBlocks.push_back(U32(pdb, blockMap * block + 4 * i));
    std::vector<unsigned char> directory = gather(directoryBlocks, directoryBytes);
    uint32_t streams = U32(directory, 0);
    if (streams < 2) throw std::runtime_error("no info stream");
    std::size_t at = 4 + 4 * std::size_t{streams};
    at += 4 * blocks(U32(directory, 4));  // stream 0's blocks
    uint32_t infoBytes = U32(directory, 8);
    std::vector<uint32_t> infoBlocks;
    for (uint32_t i = 0; i < blocks(infoBytes); ++i) infoBlocks.push_back(U32(directory, at + 4 * i));
    std::vector<unsigned char> info = gather(infoBlocks, infoBytes);
    if (info.size() < 28) throw std::runtime_error("an info stream of " + std::to_string(info.size()) + " bytes");
    return {U32(info, 0), U32(info, 4), U32(info, 8), std::vector<unsigned char>(info.begin() + 12, info.begin() + 28)};
}

// The PDB beside the DLLs, its Windows path in PLUGIN_PDB.
PdbInfo BuiltPdb() { return ReadPdbInfo(FileBytes(EnvironmentPath("PLUGIN_PDB"))); }

// A CodeView 7.0 record: "RSDS", the GUID, the age, the PDB's name ending in a zero.
struct CodeView {
    std::string signature;
    std::vector<unsigned char> guid;
    uint32_t age;
    std::string name;
    bool nameEndsTheRecord;
};

CodeView ReadCodeView(const std::vector<unsigned char> &record) {
    if (record.size() < 25) throw std::runtime_error("a CodeView record of " + std::to_string(record.size()) + " bytes");
    std::string name(record.begin() + 24, record.end());
    bool terminated = !name.empty() && name.back() == '\0' && name.find('\0') == name.size() - 1;
    return {std::string(record.begin(), record.begin() + 4), std::vector<unsigned char>(record.begin() + 4, record.begin() + 20),
            U32(record, 20), name.substr(0, name.find('\0')), terminated};
}

uint32_t CommitTime() { return static_cast<uint32_t>(std::stoul(GitCommitTime)); }

struct Built {
    const char *name;
    std::string (*path)();
};

std::string TestedPath() { return LoadedPlugin::Path(); }
std::string ShippedPath() { return EnvironmentPath("SHIPPED_PLUGIN"); }

const Built BuiltImages[] = {
    {"TestedDll", TestedPath},
    {"ShippedCopy", ShippedPath},
};

class BuiltImage : public testing::TestWithParam<Built> {
protected:
    void SetUp() override {
        std::optional<PeImage> read = PeImage::Read(GetParam().path());
        ASSERT_TRUE(read) << GetParam().path();
        image.emplace(*read);
    }
    std::optional<PeImage> image;
};

TEST_P(BuiltImage, HasOneCodeViewRecordNamingThePdbByItsGuidAndAge) {
    std::vector<PeDebugEntry> entries = image->DebugEntries();
    ASSERT_EQ(entries.size(), 1u);
    const PeDebugEntry &entry = entries[0];
    EXPECT_EQ(entry.entry.Type, static_cast<DWORD>(IMAGE_DEBUG_TYPE_CODEVIEW));
    EXPECT_EQ(entry.entry.SizeOfData, 24 + sizeof PdbName);
    ASSERT_FALSE(entry.atAddress.empty()) << "the record's RVA lies in no section";
    // A debugger reading the file goes by the offset, the loader's image by the RVA.
    EXPECT_EQ(entry.atFileOffset, entry.atAddress) << "PointerToRawData " << entry.entry.PointerToRawData;

    CodeView record = ReadCodeView(entry.atAddress);
    PdbInfo pdb = BuiltPdb();
    EXPECT_EQ(record.signature, "RSDS");
    EXPECT_EQ(record.guid, pdb.guid);
    EXPECT_EQ(record.age, pdb.age);
    EXPECT_EQ(record.name, PdbName);
    EXPECT_TRUE(record.nameEndsTheRecord);
}

TEST_P(BuiltImage, CarriesTheCommitsTimeInEachTimeStamp) {
    if (GitCommitTime[0] == '\0') GTEST_SKIP() << "the tests were configured outside a git checkout";
    EXPECT_EQ(image->Headers().FileHeader.TimeDateStamp, CommitTime());
    EXPECT_EQ(image->ExportTimeStamp(), std::optional<uint32_t>(CommitTime()));
    std::vector<PeDebugEntry> entries = image->DebugEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entry.TimeDateStamp, CommitTime());
}

// Of an odd length, the system's sum and osslsigncode's disagree over the
// last byte; the stored checksum is the system's.
TEST_P(BuiltImage, IsOfEvenLengthWithTheChecksumTheSystemReckons) {
    std::vector<unsigned char> bytes = image->FileBytes();
    EXPECT_EQ(bytes.size() % 2, 0u) << bytes.size() << " bytes";
    DWORD stored = 0, reckoned = 0;
    ASSERT_NE(CheckSumMappedFile(bytes.data(), static_cast<DWORD>(bytes.size()), &stored, &reckoned), nullptr);
    EXPECT_EQ(stored, image->Headers().OptionalHeader.CheckSum);
    EXPECT_EQ(reckoned, stored);
    EXPECT_NE(stored, 0u);
}

INSTANTIATE_TEST_SUITE_P(, BuiltImage, testing::ValuesIn(BuiltImages),
                         [](const testing::TestParamInfo<Built> &info) { return info.param.name; });

// As a debugger attached to the host finds it: in the module the loader mapped.
TEST(LoadedImage, HoldsTheFilesCodeViewRecord) {
    LoadedPlugin plugin(ShippedPath());
    ASSERT_NE(plugin.Module(), nullptr);
    std::vector<PeDebugEntry> loaded = PeImage::Loaded(plugin.Module()).DebugEntries();
    std::optional<PeImage> file = PeImage::Read(ShippedPath());
    ASSERT_TRUE(file);
    ASSERT_EQ(loaded.size(), 1u);
    std::vector<PeDebugEntry> read = file->DebugEntries();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(loaded[0].atAddress, read[0].atAddress);
    EXPECT_EQ(ReadCodeView(loaded[0].atAddress).guid, BuiltPdb().guid);
}

// The info stream's signature is where ld writes the link's time.
TEST(Pdb, IsOfVersion70WithTheCommitsTimeAsItsSignature) {
    if (GitCommitTime[0] == '\0') GTEST_SKIP() << "the tests were configured outside a git checkout";
    PdbInfo pdb = BuiltPdb();
    EXPECT_EQ(pdb.version, 20000404u);
    EXPECT_EQ(pdb.signature, CommitTime());
    EXPECT_GE(pdb.age, 1u);
}

}  // namespace
