#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/host_records.h"

namespace devicesim {

inline constexpr std::uint8_t Stray = 0x3F;  // '?', a byte the host must not take as ACK

// What the device does after a complete line.
struct Answer {
    enum class Kind {
        Byte,    // sends `byte`
        Silent,  // sends nothing, the host's wait times out
        Drop,    // closes the connection without answering
    };

    Kind kind = Kind::Byte;
    std::uint8_t byte = LineAck;

    bool Accepts() const { return kind == Kind::Byte && byte == LineAck; }
    std::string Name() const;  // ACK, NAK, byte 0x3F, silent, drop
    bool operator==(const Answer &) const = default;
};

inline constexpr Answer AckAnswer{Answer::Kind::Byte, LineAck};
inline constexpr Answer NakAnswer{Answer::Kind::Byte, LineNak};

class ScriptError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The answers to the well-formed records of a run, in order of arrival.
// Syntax: comma-separated items, each `WORD` or `WORD*COUNT`, where WORD is
// ack, nak, stray, silent, drop or byte:VALUE (0xHH or decimal, 0..255).
// Records beyond the script are answered with ACK.
class AnswerScript {
public:
    AnswerScript() = default;

    static AnswerScript Parse(std::string_view text);  // throws ScriptError

    Answer AnswerFor(std::size_t recordIndex) const;  // 0-based

    // The later script's answers follow this one's.
    void Append(const AnswerScript &later);

private:
    struct Run {
        Answer answer;
        std::size_t count;
    };

    std::vector<Run> runs_;
};

}  // namespace devicesim
