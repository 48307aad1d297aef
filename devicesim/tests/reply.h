#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace devicesimtest {

using namespace std::chrono_literals;

// What came back within the wait.
struct Reply {
    enum class Kind { Byte, Nothing, Closed };
    Kind kind;
    std::uint8_t byte = 0;

    static Reply Of(std::uint8_t byte) { return {Kind::Byte, byte}; }
    static Reply Nothing() { return {Kind::Nothing}; }
    static Reply Closed() { return {Kind::Closed}; }
    bool operator==(const Reply &) const = default;
};

std::string ToString(const Reply &reply);
inline void PrintTo(const Reply &reply, std::ostream *out) { *out << ToString(reply); }

// The next byte the device sent on `fd` (a socket or the host's end of a
// line), nothing if none came within `wait`, closed if the link ended.
Reply ReadReply(int fd, std::chrono::milliseconds wait);

// SOH description TAB text EOT.
std::string Framed(std::string_view description, std::string_view text);

}  // namespace devicesimtest
