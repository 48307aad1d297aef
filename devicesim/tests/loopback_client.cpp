#include "devicesim/tests/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace devicesim::testing {

LoopbackClient::LoopbackClient(std::uint16_t port, std::optional<int> receive_buffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (!fd_) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    if (receive_buffer) {
        // Before connect, so that the window offered to the device is small too.
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &*receive_buffer, sizeof *receive_buffer);
    }
    // Bounds every send, should the device stop reading.
    const timeval send_limit{2, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
}

void LoopbackClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool LoopbackClient::closed_by_device_within(std::chrono::milliseconds wait)
{
    // Hang-up and error are reported whatever is asked for; POLLIN is not
    // asked for, since unread answers would make it ready at once.
    pollfd fd{fd_.get(), POLLRDHUP, 0};
    return ::poll(&fd, 1, static_cast<int>(wait.count())) > 0;
}

LoopbackClient connect_not_reading(std::uint16_t port)
{
    // With this receive buffer there is room for some ten thousand answers.
    LoopbackClient client(port, 4096);
    const std::string line = framed("a", "b");
    std::string lines;
    for (int i = 0; i < 100'000; ++i) {
        lines += line;
    }
    client.send(lines);
    return client;
}

void LoopbackClient::reset()
{
    const linger abort_on_close{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    fd_.reset();
}

}  // namespace devicesim::testing
