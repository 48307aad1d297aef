#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hostapi/host_records.h"

namespace devicesim {


// Longest content (bytes between SOH and EOT) the device takes as one line.
inline constexpr std::size_t MaxLineLength = 4096;

// A well-formed line: SOH description TAB text EOT. Both fields are kept as
// the bytes received (Mazovia), split at the first TAB.
struct Record {
    std::string description;
    std::string text;
    bool operator==(const Record &) const = default;
};

enum class RejectReason {
    MissingSoh,  // an EOT ended bytes that never had a SOH
    MissingTab,  // SOH ... EOT with no TAB between
    TooLong,     // more than MaxLineLength bytes between SOH and EOT
    MissingEot,  // a new SOH or the end of the connection cut the line short
};

struct Rejected {
    RejectReason reason;
    std::size_t length;  // bytes of the rejected line, SOH and EOT included
    bool operator==(const Rejected &) const = default;
};

// Bytes outside any line that the parser passed over to find the next SOH.
struct Skipped {
    std::size_t length;
    bool operator==(const Skipped &) const = default;
};

using FrameEvent = std::variant<Record, Rejected, Skipped>;

// The sender waits for one answer byte per EOT it sends, so exactly the
// events closed by an EOT are answered. A line cut short by a new SOH or by
// the end of the stream never reached its EOT and gets no answer.
bool AwaitsAnswer(const FrameEvent &event);

std::string_view Describe(RejectReason reason);

// Incremental parser for one connection: push bytes as they arrive, in any
// chunking; each byte yields at most one event.
class FrameParser {
public:
    std::optional<FrameEvent> Push(char byte);

    // The connection ended: reports a line or stray bytes left open.
    std::optional<FrameEvent> Finish();

    // Convenience for whole buffers: every event the bytes produce, in order.
    std::vector<FrameEvent> Feed(std::string_view bytes);

private:
    enum class State { BetweenLines, InLine, Overlong };

    std::optional<FrameEvent> StartLine();
    FrameEvent EndLine();

    State state_ = State::BetweenLines;
    std::size_t stray_ = 0;       // bytes skipped since the last line
    std::size_t lineLength_ = 0;  // bytes since SOH, SOH included
    std::string content_;         // bytes between SOH and now, while InLine
};

}  // namespace devicesim
