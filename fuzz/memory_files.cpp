/*
 * Keeps whole files in a map by path and serves each opened one through FileBytes, with its own
 * read position.
 */
#include "fuzz/memory_files.h"

#include <map>
#include <string_view>

#include "simulator/text_file.h"

namespace fs = std::filesystem;

namespace {

std::map<fs::path, std::string> files;

struct MemoryFile : FileBytes {
    // Views the map's string without copying, so the entry must not be replaced while this file is
    // read.
    std::string_view rest;

    bool Read(char *buffer, std::size_t size, std::size_t &got, std::string &) override {
        // Copies at most what is left; at the end got is 0, still a success.
        got = rest.copy(buffer, size);
        rest.remove_prefix(got);
        return true;
    }

    std::uint64_t Size() const override { return size; }
    std::uint64_t size = 0;
};

}  // namespace

void PutMemoryFile(const fs::path &path, std::string bytes) { files[path] = std::move(bytes); }

std::unique_ptr<FileBytes> OpenFileBytes(const fs::path &path) {
    auto found = files.find(path);
    if (found == files.end()) Fail(path, 0, "no such file");
    auto file = std::make_unique<MemoryFile>();
    file->rest = found->second;
    file->size = found->second.size();
    return file;
}
