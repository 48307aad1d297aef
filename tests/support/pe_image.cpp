#include "support/pe_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<PeImage> PeImage::Read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    PeImage image;
    image.bytes_.assign(std::istreambuf_iterator<char>(file), {});
    if (image.bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return std::nullopt;
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image.bytes_.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE ||
        image.bytes_.size() < dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) ||
        image.Headers().Signature != IMAGE_NT_SIGNATURE)
        return std::nullopt;
    return image;
}

PeImage PeImage::Loaded(HMODULE module) {
    PeImage image;
    image.module_ = reinterpret_cast<const unsigned char *>(module);
    return image;
}

const unsigned char *PeImage::Base() const { return module_ ? module_ : bytes_.data(); }

const IMAGE_NT_HEADERS32 &PeImage::Headers() const {
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(Base());
    return *reinterpret_cast<const IMAGE_NT_HEADERS32 *>(Base() + dos->e_lfanew);
}

const IMAGE_DATA_DIRECTORY &PeImage::Directory(int index) const {
    return Headers().OptionalHeader.DataDirectory[index];
}

const unsigned char *PeImage::At(uint32_t rva) const {
    if (rva == 0) return nullptr;       // no table
    if (module_) return module_ + rva;  // the loader has put each section at its RVA
    const IMAGE_NT_HEADERS32 &nt = Headers();
    auto section = IMAGE_FIRST_SECTION(&nt);
    for (int i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section) {
        uint32_t start = section->VirtualAddress;
        if (rva >= start && rva < start + section->SizeOfRawData) {
            std::size_t offset = section->PointerToRawData + (rva - start);
            return offset < bytes_.size() ? bytes_.data() + offset : nullptr;
        }
    }
    return nullptr;
}

std::string PeImage::TextAt(uint32_t rva) const {
    auto text = reinterpret_cast<const char *>(At(rva));
    return text ? std::string(text) : std::string();
}

std::string PeImage::ExportModuleName() const {
    auto dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(At(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress));
    return dir ? TextAt(dir->Name) : std::string();
}

std::optional<uint32_t> PeImage::ExportTimeStamp() const {
    auto dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(At(Directory(IMAGE_DIRECTORY_ENTRY_EXPORT).VirtualAddress));
    if (dir == nullptr) return std::nullopt;
    return dir->TimeDateStamp;
}

std::vector<PeDebugEntry> PeImage::DebugEntries() const {
    std::vector<PeDebugEntry> entries;
    const IMAGE_DATA_DIRECTORY &directory = Directory(IMAGE_DIRECTORY_ENTRY_DEBUG);
    auto first = reinterpret_cast<const IMAGE_DEBUG_DIRECTORY *>(At(directory.VirtualAddress));
    if (first == nullptr) return entries;
    for (std::size_t i = 0; i < directory.Size / sizeof(IMAGE_DEBUG_DIRECTORY); ++i) {
        PeDebugEntry read{first[i], {}, {}};
        if (const unsigned char *data = At(read.entry.AddressOfRawData))
            read.atAddress.assign(data, data + read.entry.SizeOfData);
        if (!module_ && read.entry.PointerToRawData + uint64_t{read.entry.SizeOfData} <= bytes_.size())
            read.atFileOffset.assign(bytes_.begin() + read.entry.PointerToRawData,
                                     bytes_.begin() + read.entry.PointerToRawData + read.entry.SizeOfData);
        entries.push_back(read);
    }
    return entries;
}

std::vector<PeExport> PeImage::Exports() const {
    std::vector<PeExport> exports;
    const IMAGE_DATA_DIRECTORY &entry = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    auto dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(At(entry.VirtualAddress));
    if (entry.Size == 0 || dir == nullptr) return exports;
    auto functions = reinterpret_cast<const uint32_t *>(At(dir->AddressOfFunctions));
    auto names = reinterpret_cast<const uint32_t *>(At(dir->AddressOfNames));
    auto nameOrdinals = reinterpret_cast<const uint16_t *>(At(dir->AddressOfNameOrdinals));
    for (uint32_t i = 0; i < dir->NumberOfFunctions; ++i) {
        if (functions[i] == 0) continue;
        PeExport e{dir->Base + i, functions[i], {}};
        for (uint32_t n = 0; n < dir->NumberOfNames; ++n)
            if (nameOrdinals[n] == i) e.name = TextAt(names[n]);
        exports.push_back(e);
    }
    return exports;
}

std::vector<std::string> PeImage::ThunkNames(uint32_t rva) const {
    std::vector<std::string> names;
    for (auto thunk = reinterpret_cast<const uint32_t *>(At(rva)); thunk && *thunk; ++thunk) {
        if (*thunk & IMAGE_ORDINAL_FLAG32)
            names.push_back("#" + std::to_string(*thunk & 0xFFFF));
        else
            names.push_back(TextAt(*thunk + 2));
    }
    return names;
}

std::vector<PeImport> PeImage::Imports() const {
    std::vector<PeImport> imports;
    auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(At(Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress));
    for (; desc && desc->Name; ++desc)
        imports.push_back({TextAt(desc->Name), ThunkNames(desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk)});
    return imports;
}

std::vector<PeImport> PeImage::DelayImports() const {
    std::vector<PeImport> imports;
    const IMAGE_DATA_DIRECTORY &entry = Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    auto desc = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR *>(At(entry.VirtualAddress));
    // As a dumper that honours the directory's size reads it: the
    // descriptors that lie whole within it.
    for (std::size_t n = entry.Size / sizeof *desc; desc && n > 0 && desc->DllNameRVA; ++desc, --n)
        imports.push_back({TextAt(desc->DllNameRVA), ThunkNames(desc->ImportNameTableRVA)});
    return imports;
}

namespace {

// The text at offset of the file, NUL-ended or at most most characters.
std::string FileText(const std::vector<unsigned char> &bytes, std::size_t offset, std::size_t most) {
    if (offset >= bytes.size()) return {};
    auto text = reinterpret_cast<const char *>(bytes.data() + offset);
    return std::string(text, strnlen(text, std::min(most, bytes.size() - offset)));
}

}  // namespace

std::vector<PeSection> PeImage::Sections() const {
    std::vector<PeSection> sections;
    const IMAGE_NT_HEADERS32 &nt = Headers();
    // A name longer than eight characters is "/offset" into the string table
    // behind the symbol table.
    std::size_t strings = nt.FileHeader.PointerToSymbolTable + std::size_t{nt.FileHeader.NumberOfSymbols} * 18;
    auto header = IMAGE_FIRST_SECTION(&nt);
    for (int i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++header) {
        std::string name = FileText(bytes_, header->Name - bytes_.data(), 8);
        if (name.size() > 1 && name[0] == '/') name = FileText(bytes_, strings + std::stoul(name.substr(1)), bytes_.size());
        std::size_t start = std::min<std::size_t>(header->PointerToRawData, bytes_.size());
        std::size_t end = std::min<std::size_t>(start + header->SizeOfRawData, bytes_.size());
        sections.push_back(
            {name, header->Characteristics, {bytes_.begin() + start, bytes_.begin() + end}, header->Misc.VirtualSize});
    }
    return sections;
}

uint32_t PeImage::EntryByName(uint32_t names, uint32_t addresses, const char *function) const {
    auto thunk = reinterpret_cast<const uint32_t *>(At(names));
    for (uint32_t i = 0; thunk && thunk[i]; ++i)
        if (!(thunk[i] & IMAGE_ORDINAL_FLAG32) && TextAt(thunk[i] + 2) == function) return addresses + 4 * i;
    return 0;
}

uint32_t PeImage::ImportEntry(const char *dll, const char *function) const {
    auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(At(Directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress));
    for (; desc && desc->Name; ++desc)
        if (LowerCase(TextAt(desc->Name)) == LowerCase(dll))
            if (uint32_t entry = EntryByName(desc->OriginalFirstThunk, desc->FirstThunk, function)) return entry;
    return 0;
}

uint32_t PeImage::DelayImportEntry(const char *dll, const char *function) const {
    const IMAGE_DATA_DIRECTORY &entry = Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    if (entry.Size == 0) return 0;
    auto desc = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR *>(At(entry.VirtualAddress));
    for (; desc && desc->DllNameRVA; ++desc)
        if (LowerCase(TextAt(desc->DllNameRVA)) == LowerCase(dll))
            if (uint32_t found = EntryByName(desc->ImportNameTableRVA, desc->ImportAddressTableRVA, function))
                return found;
    return 0;
}

int PeImage::BaseRelocationCount() const {
    const IMAGE_DATA_DIRECTORY &entry = Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
    int count = 0;
    for (uint32_t at = 0; at + sizeof(IMAGE_BASE_RELOCATION) <= entry.Size;) {
        auto block = reinterpret_cast<const IMAGE_BASE_RELOCATION *>(At(entry.VirtualAddress + at));
        if (block == nullptr || block->SizeOfBlock < sizeof *block) break;
        auto items = reinterpret_cast<const uint16_t *>(block + 1);
        for (uint32_t i = 0; i < (block->SizeOfBlock - sizeof *block) / 2; ++i)
            if ((items[i] >> 12) != IMAGE_REL_BASED_ABSOLUTE) ++count;
        at += block->SizeOfBlock;
    }
    return count;
}

namespace {

// The entries of a resource directory: the named ones first, then the numbered.
const IMAGE_RESOURCE_DIRECTORY_ENTRY *ResourceEntries(const IMAGE_RESOURCE_DIRECTORY *dir, int *count) {
    *count = dir != nullptr ? dir->NumberOfNamedEntries + dir->NumberOfIdEntries : 0;
    return reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY *>(dir + 1);
}

}  // namespace

std::vector<PeResource> PeImage::Resources(uint16_t type, uint16_t name) const {
    std::vector<PeResource> found;
    const IMAGE_DATA_DIRECTORY &entry = Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
    if (entry.Size == 0) return found;
    // Three levels, type, name and language; a subdirectory's offset is from
    // the start of the root, a datum's RVA from the image's.
    const unsigned char *root = At(entry.VirtualAddress);
    auto subdirectory = [&](const IMAGE_RESOURCE_DIRECTORY *dir, uint16_t id) -> const IMAGE_RESOURCE_DIRECTORY * {
        int count;
        const IMAGE_RESOURCE_DIRECTORY_ENTRY *entries = ResourceEntries(dir, &count);
        for (int i = 0; i < count; ++i)
            if (!entries[i].NameIsString && entries[i].Id == id && entries[i].DataIsDirectory)
                return reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY *>(root + entries[i].OffsetToDirectory);
        return nullptr;
    };
    auto names = subdirectory(reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY *>(root), type);
    auto languages = names != nullptr ? subdirectory(names, name) : nullptr;
    int count;
    const IMAGE_RESOURCE_DIRECTORY_ENTRY *entries = ResourceEntries(languages, &count);
    for (int i = 0; i < count; ++i) {
        if (entries[i].DataIsDirectory) continue;
        auto data = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY *>(root + entries[i].OffsetToData);
        const unsigned char *bytes = At(data->OffsetToData);
        if (bytes == nullptr || (data->Size > 0 && At(data->OffsetToData + data->Size - 1) == nullptr)) continue;
        found.push_back({entries[i].Id, {bytes, bytes + data->Size}});
    }
    return found;
}
