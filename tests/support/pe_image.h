// Reads a PE image the way a PE dumper does: a file on disk, so that tests
// can check what the built DLL really holds, or a module loaded in this
// process, whose import entries tests read and replace.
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
    uint32_t virtualSize;  // in memory; the loader fills what the file does not hold with zeros
};

// A resource as the resource directory gives it: its language and its bytes.
struct PeResource {
    uint16_t language;
    std::vector<unsigned char> bytes;
};

// An entry of the debug directory with its data: read at its RVA, and, in
// a file, at its file offset too (empty for a loaded module, or when the
// offset lies outside the file).
struct PeDebugEntry {
    IMAGE_DEBUG_DIRECTORY entry;
    std::vector<unsigned char> atAddress;
    std::vector<unsigned char> atFileOffset;
};

struct PeImport {
    std::string module;
    std::vector<std::string> functions;  // "#N" for an import by ordinal
};

// Module names compare without case, as the loader compares them.
std::string LowerCase(std::string text);

class PeImage {
public:
    static std::optional<PeImage> Read(const std::string &path);
    static PeImage Loaded(HMODULE module);

    const IMAGE_NT_HEADERS32 &Headers() const;
    std::string ExportModuleName() const;
    std::vector<PeExport> Exports() const;
    std::vector<PeImport> Imports() const;
    std::vector<PeImport> DelayImports() const;
    std::vector<PeSection> Sections() const;
    int BaseRelocationCount() const;
    std::vector<PeDebugEntry> DebugEntries() const;
    // The export directory's TimeDateStamp; nullopt without the directory.
    std::optional<uint32_t> ExportTimeStamp() const;
    // A file's bytes, empty for a loaded module.
    const std::vector<unsigned char> &FileBytes() const { return bytes_; }
    // The resources of that type and numeric name, one per language.
    std::vector<PeResource> Resources(uint16_t type, uint16_t name) const;
    // The RVA of the IAT entry of dll's function imported by name, in the
    // import table or the delay-import table; 0 when the table lacks it.
    uint32_t ImportEntry(const char *dll, const char *function) const;
    uint32_t DelayImportEntry(const char *dll, const char *function) const;

private:
    const unsigned char *Base() const;            // the file's first byte, or the module's
    const unsigned char *At(uint32_t rva) const;  // null outside the sections
    std::string TextAt(uint32_t rva) const;
    std::vector<std::string> ThunkNames(uint32_t rva) const;
    uint32_t EntryByName(uint32_t names, uint32_t addresses, const char *function) const;
    const IMAGE_DATA_DIRECTORY &Directory(int index) const;

    std::vector<unsigned char> bytes_;        // a file's
    const unsigned char *module_ = nullptr;   // a loaded module's image
};
