// One of a scenario folder's files, FUZZED_FILE, on any bytes, the other
// two as small as they may be: the scenario loads or a ScenarioError names
// the file. Anything else escaping the reader ends the run as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/memory_files.h"
#include "simulator/scenario.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The folder must be one on the disk; its files are the memory's.
    const fs::path folder = ".";
    PutMemoryFile(folder / "scenario.toml", "");
    PutMemoryFile(folder / "settings.ini", "");
    PutMemoryFile(folder / "records.csv", "description,text\n");
    PutMemoryFile(folder / FUZZED_FILE, std::string(reinterpret_cast<const char *>(data), size));
    try {
        LoadScenario(folder);
    } catch (const ScenarioError &error) {
        if (std::string_view(error.what()).find(FUZZED_FILE) == std::string_view::npos) std::abort();
    }
    return 0;
}
