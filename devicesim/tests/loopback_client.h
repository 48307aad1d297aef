#pragma once

#include "devicesim/tests/reply.h"
#include "devicesim/src/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace devicesim::testing {

// The host's side of the link, with every wait bounded.
class LoopbackClient {
public:
    // A small receive buffer makes a client that does not read fill it soon.
    explicit LoopbackClient(std::uint16_t port, std::optional<int> receive_buffer = std::nullopt);

    void send(std::string_view bytes);
    Reply read_reply(std::chrono::milliseconds wait = 2000ms) { return testing::read_reply(fd_.get(), wait); }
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
