// device-sim's frame parser on any bytes: besides not crashing, every byte
// is told once (the events' lengths add up to the input), a record holds no
// framing byte and no TAB in its description, and only a line closed by an
// EOT is answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devicesim/src/frame_parser.h"

using namespace devicesim;

namespace {

void Require(bool holds) {
    if (!holds) std::abort();
}

// The framing bytes: none in a text, nor a TAB in a description.
constexpr char Framing[] = {LineSoh, LineEot, LineTab};
constexpr std::string_view NotInText(Framing, 2), NotInDescription(Framing, 3);

// Bytes the event stands for, SOH and EOT included.
std::size_t LengthOf(const FrameEvent &event) {
    if (const auto *record = std::get_if<Record>(&event)) {
        Require(record->description.find_first_of(NotInDescription) == std::string::npos);
        Require(record->text.find_first_of(NotInText) == std::string::npos);
        Require(record->description.size() + record->text.size() + 1 <= MaxLineLength);
        return record->description.size() + record->text.size() + 3;
    }
    if (const auto *rejected = std::get_if<Rejected>(&event)) return rejected->length;
    return std::get<Skipped>(event).length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    FrameParser parser;
    std::size_t told = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::optional<FrameEvent> event = parser.Push(bytes[at]);
        if (!event) continue;
        told += LengthOf(*event);
        // Only the EOT just pushed closes a line that is answered.
        Require(AwaitsAnswer(*event) == (bytes[at] == LineEot));
    }
    if (std::optional<FrameEvent> last = parser.Finish()) {
        Require(!AwaitsAnswer(*last));
        told += LengthOf(*last);
    }
    Require(told == bytes.size());
    return 0;
}
