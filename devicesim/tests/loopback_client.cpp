#include "devicesim/tests/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace devicesimtest {

LoopbackClient::LoopbackClient(std::uint16_t port, std::optional<int> receiveBuffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (!fd_) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (receiveBuffer) {
        // Before connect, so that the window offered to the device is small too.
        ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &*receiveBuffer, sizeof *receiveBuffer);
    }
    // Bounds every send, should the device stop reading.
    const timeval sendLimit{2, 0};
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
}

void LoopbackClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool LoopbackClient::ClosedByDeviceWithin(std::chrono::milliseconds wait) {
    // Hang-up and error are reported whatever is asked for; POLLIN is not
    // asked for, since unread answers would make it ready at once.
    pollfd fd{fd_.Get(), POLLRDHUP, 0};
    return ::poll(&fd, 1, static_cast<int>(wait.count())) > 0;
}

LoopbackClient ConnectNotReading(std::uint16_t port) {
    // With this receive buffer there is room for some ten thousand answers.
    LoopbackClient client(port, 4096);
    const std::string line = Framed("a", "b");
    std::string lines;
    for (int i = 0; i < 100'000; ++i) lines += line;
    client.Send(lines);
    return client;
}

void LoopbackClient::Reset() {
    const linger abortOnClose{1, 0};
    ::setsockopt(fd_.Get(), SOL_SOCKET, SO_LINGER, &abortOnClose, sizeof abortOnClose);
    fd_.Reset();
}

}  // namespace devicesimtest
