#pragma once

#include "unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devicesim::testing {

using namespace std::chrono_literals;

// What came back within the wait.
struct Reply {
    enum class Kind { Byte, Nothing, Closed };
    Kind kind;
    std::uint8_t byte = 0;

    static Reply of(std::uint8_t byte) { return {Kind::Byte, byte}; }
    static Reply nothing() { return {Kind::Nothing}; }
    static Reply closed() { return {Kind::Closed}; }
    bool operator==(const Reply&) const = default;
};

std::string to_string(const Reply& reply);
inline void PrintTo(const Reply& reply, std::ostream* out) { *out << to_string(reply); }

// SOH description TAB text EOT.
std::string framed(std::string_view description, std::string_view text);

// The host's side of the link, with every wait bounded.
class LoopbackClient {
public:
    // A small receive buffer makes a client that does not read fill it soon.
    explicit LoopbackClient(std::uint16_t port, std::optional<int> receive_buffer = std::nullopt);

    void send(std::string_view bytes);
    Reply read_reply(std::chrono::milliseconds wait = 2000ms);
    // True once the device has closed or reset the connection, whether or
    // not its answers were read.
    bool closed_by_device_within(std::chrono::milliseconds wait);
    void close() { fd_.reset(); }
    // Ends the connection with RST instead of an orderly close.
    void reset();

private:
    UniqueFd fd_;
};

// A client that has sent far more lines than it has room for answers, and
// reads none of them: the device's next answer cannot go out.
LoopbackClient connect_not_reading(std::uint16_t port);

}  // namespace devicesim::testing
