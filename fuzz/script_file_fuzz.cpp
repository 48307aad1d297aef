// device-sim's script-file reader (--script-file) on any bytes: a script or
// a ScriptError that names the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devicesim/src/script_file.h"

using namespace devicesim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        ParseScriptFile(std::string_view(reinterpret_cast<const char *>(data), size), "answers.txt");
    } catch (const ScriptError &error) {
        if (std::string_view(error.what()).substr(0, 12) != "answers.txt:") std::abort();
    }
    return 0;
}
