#include "devicesim/src/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace devicesim {
namespace {

constexpr int SendBuffer = 4096;

[[noreturn]] void ThrowErrno(const std::string &what) { throw std::system_error(errno, std::generic_category(), what); }

UniqueFd ListenOnLoopback(std::uint16_t port) {
    // Non-blocking, so that a client gone between poll and accept leaves the
    // device waiting in poll, where a stop still reaches it.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) ThrowErrno("cannot create a socket");
    // Lets a restarted simulator take its port back from TIME_WAIT at once;
    // a port some other socket listens on still fails below.
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        ThrowErrno("cannot listen on " + where);
    // Clients beyond a full queue would hang in connect; the system's own
    // maximum lets every one of them in to wait for its turn.
    if (::listen(fd.Get(), SOMAXCONN) != 0) ThrowErrno("cannot listen on " + where);
    return fd;
}

std::uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        ThrowErrno("cannot read the listening port");
    return ntohs(address.sin_port);
}

}  // namespace

Server::Server(ServerOptions options, Journal &journal, const RunEnd &end)
    : device_(std::move(options.device), journal, end), listener_(ListenOnLoopback(options.port)) {
    port_ = BoundPort(listener_.Get());
}

StopReason Server::Run() {
    device_.RunJournal().Listening(port_);
    unsigned clients = 0;
    while (true) {
        switch (device_.End().WaitFor(listener_.Get(), POLLIN)) {
        case RunEnd::Wait::StopRequested: return StopReason::StopRequested;
        case RunEnd::Wait::TimeLimit:
        case RunEnd::Wait::Expired: return StopReason::TimeLimit;
        case RunEnd::Wait::Ready: break;
        }
        // Non-blocking too: a client that reads nothing must not hold up a
        // send, and with it the stop and the time limit.
        UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
            // A client that gave up between poll and accept is no reason to stop.
            continue;
        }
        // One byte goes out per line. A small buffer fills after some thousand
        // answers a client leaves unread, not after millions.
        ::setsockopt(client.Get(), SOL_SOCKET, SO_SNDBUF, &SendBuffer, sizeof SendBuffer);
        const Peer peer{Peer::Kind::Client, ++clients};
        const ConnectionEnd end = device_.Serve(client.Get(), peer, nullptr);
        if (const std::optional<StopReason> stop = device_.StopAfter(end, peer)) return *stop;
    }
}

}  // namespace devicesim
