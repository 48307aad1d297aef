// Reads a PE file from disk, the way a PE dumper does, so that tests can
// check what the built DLL really holds.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PeExport {
    uint32_t ordinal;
    uint32_t rva;
    std::string name;  // empty for an export by ordinal alone
};

struct PeSection {
    std::string name;  // a long name as the COFF string table holds it
    uint32_t characteristics;
    std::vector<unsigned char> bytes;  // as the file holds them
};

struct PeImport {
    std::string module;
    std::vector<std::string> functions;  // "#N" for an import by ordinal
};

class PeImage {
public:
    static std::optional<PeImage> Read(const std::string &path);

    const IMAGE_NT_HEADERS32 &Headers() const;
    std::string ExportModuleName() const;
    std::vector<PeExport> Exports() const;
    std::vector<PeImport> Imports() const;
    std::vector<PeImport> DelayImports() const;
    std::vector<PeSection> Sections() const;
    int BaseRelocationCount() const;

private:
    const unsigned char *At(uint32_t rva) const;  // null outside the sections
    std::string TextAt(uint32_t rva) const;
    std::vector<std::string> ThunkNames(uint32_t rva) const;
    const IMAGE_DATA_DIRECTORY &Directory(int index) const;

    std::vector<unsigned char> bytes_;
};
