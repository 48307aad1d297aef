#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "devicesim/src/unique_fd.h"
#include "devicesim/tests/reply.h"

namespace devicesimtest {

// The host's side of the link, with every wait bounded.
class LoopbackClient {
public:
    // A small receive buffer makes a client that does not read fill it soon.
    explicit LoopbackClient(std::uint16_t port, std::optional<int> receiveBuffer = std::nullopt);

    void Send(std::string_view bytes);
    Reply ReadReply(std::chrono::milliseconds wait = 60s) { return devicesimtest::ReadReply(fd_.Get(), wait); }
    // True once the device has closed or reset the connection, whether or
    // not its answers were read.
    bool ClosedByDeviceWithin(std::chrono::milliseconds wait);
    void Close() { fd_.Reset(); }
    // Ends the connection with RST instead of an orderly close.
    void Reset();

private:
    devicesim::UniqueFd fd_;
};

// A client that has sent far more lines than it has room for answers, and
// reads none of them: the device's next answer cannot go out.
LoopbackClient ConnectNotReading(std::uint16_t port);

}  // namespace devicesimtest
