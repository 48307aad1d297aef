#pragma once

#include <cstdint>

#include "devicesim/src/device.h"
#include "devicesim/src/journal.h"
#include "devicesim/src/run_end.h"
#include "devicesim/src/unique_fd.h"

namespace devicesim {

struct ServerOptions {
    std::uint16_t port = 0;  // 0: the system picks a free one
    DeviceOptions device;
};

// The device on 127.0.0.1: serves one client at a time; clients that
// connect meanwhile wait in the listen queue.
class Server {
public:
    // Binds and listens at once, so the port is known before Run.
    // Throws std::system_error if the port cannot be had.
    Server(ServerOptions options, Journal &journal, const RunEnd &end);

    std::uint16_t Port() const { return port_; }

    StopReason Run();

private:
    Device device_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
};

}  // namespace devicesim
