// device-sim's --script reader on any text: a script or a ScriptError, and
// a script answers every record with a named answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devicesim/src/answer_script.h"

using namespace devicesim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    AnswerScript script;
    try {
        script = AnswerScript::Parse(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const ScriptError &) {
        return 0;
    }
    // The first records and some far past any run (a count is at most 1,000,000).
    for (std::size_t record : {0, 1, 2, 1'000'000, 100'000'000})
        if (script.AnswerFor(record).Name().empty()) std::abort();
    return 0;
}
