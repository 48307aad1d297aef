#include "server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>

namespace devicesim {
namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr int kSendBuffer = 4096;

[[noreturn]] void throw_errno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

UniqueFd listen_on_loopback(std::uint16_t port)
{
    // Non-blocking, so that a client gone between poll and accept leaves the
    // device waiting in poll, where a stop still reaches it.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        throw_errno("cannot create a socket");
    }
    // Lets a restarted simulator take its port back from TIME_WAIT at once;
    // a port some other socket listens on still fails below.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw_errno("cannot listen on " + where);
    }
    // Clients beyond a full queue would hang in connect; the system's own
    // maximum lets every one of them in to wait for its turn.
    if (::listen(fd.get(), SOMAXCONN) != 0) {
        throw_errno("cannot listen on " + where);
    }
    return fd;
}

std::uint16_t bound_port(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw_errno("cannot read the listening port");
    }
    return ntohs(address.sin_port);
}

}  // namespace

std::string_view describe(StopReason reason)
{
    switch (reason) {
    case StopReason::ClientFinished: return "the client closed its connection";
    case StopReason::TimeLimit: return "time limit reached";
    case StopReason::StopRequested: return "stop requested";
    }
    return "stopped";
}

Server::Server(ServerOptions options, Journal& journal)
    : options_(std::move(options)), journal_(journal), listener_(listen_on_loopback(options_.port))
{
    port_ = bound_port(listener_.get());
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw_errno("cannot create the stop pipe");
    }
    wake_read_ = UniqueFd(wake[0]);
    wake_write_ = UniqueFd(wake[1]);
}

void Server::request_stop() const noexcept
{
    const char byte = 1;
    // The pipe only has to become readable; a full pipe already is.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
}

Server::Wait Server::wait_for(int fd, short events, Clock::time_point limit) const
{
    std::array<pollfd, 2> fds{{{fd, events, 0}, {wake_read_.get(), POLLIN, 0}}};
    while (true) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline_) {
            return Wait::TimeLimit;
        }
        if (now >= limit) {
            return Wait::Expired;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(deadline_, limit) - now);
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            throw_errno("poll failed");
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            return Wait::StopRequested;
        }
        if (fds[0].revents != 0) {
            return Wait::Ready;
        }
    }
}

StopReason Server::run()
{
    deadline_ = std::chrono::steady_clock::now() + options_.time_limit;
    journal_.listening(port_);
    unsigned clients = 0;
    while (true) {
        switch (wait_for(listener_.get(), POLLIN, deadline_)) {
        case Wait::StopRequested: return StopReason::StopRequested;
        case Wait::TimeLimit:
        case Wait::Expired: return StopReason::TimeLimit;
        case Wait::Ready: break;
        }
        // Non-blocking too: a client that reads nothing must not hold up a
        // send, and with it the stop and the time limit.
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) {
            // A client that gave up between poll and accept is no reason to stop.
            continue;
        }
        // One byte goes out per line. A small buffer fills after some thousand
        // answers a client leaves unread, not after millions.
        ::setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        switch (serve(std::move(client), ++clients)) {
        case ClientEnd::Closed:
            if (options_.once) return StopReason::ClientFinished;
            break;
        case ClientEnd::Dropped: break;
        case ClientEnd::StopRequested: return StopReason::StopRequested;
        case ClientEnd::TimeLimit: return StopReason::TimeLimit;
        }
    }
}

Server::ClientEnd Server::serve(UniqueFd client, unsigned number)
{
    journal_.connected(number);
    FrameParser parser;
    std::array<char, kReadChunk> buffer;
    while (true) {
        switch (wait_for(client.get(), POLLIN, deadline_)) {
        case Wait::StopRequested:
            journal_.disconnected(number, Disconnect::ByStop);
            return ClientEnd::StopRequested;
        case Wait::TimeLimit:
        case Wait::Expired:
            journal_.disconnected(number, Disconnect::ByStop);
            return ClientEnd::TimeLimit;
        case Wait::Ready: break;
        }
        const ssize_t received = ::recv(client.get(), buffer.data(), buffer.size(), 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (received <= 0) {
            return closed_by_client(parser, number);
        }

        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(received));
        std::size_t recorded = 0;  // bytes of the chunk already in the raw file
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const std::optional<FrameEvent> event = parser.push(chunk[i]);
            if (!event) {
                continue;
            }
            if (awaits_answer(*event)) {
                // The raw file is complete up to this line before it is answered.
                journal_.took_in(chunk.substr(recorded, i + 1 - recorded));
                recorded = i + 1;
            }
            const std::optional<Answer> answer = decide(*event);
            if (!answer) {
                continue;
            }
            switch (answer->kind) {
            case Answer::Kind::Byte:
                if (const std::optional<ClientEnd> end = send_answer(client.get(), number, parser, answer->byte)) {
                    return *end;
                }
                break;
            case Answer::Kind::Silent: break;
            case Answer::Kind::Drop:
                // Whatever else arrived in this chunk never reached the device.
                journal_.disconnected(number, Disconnect::ByScript);
                return ClientEnd::Dropped;
            }
        }
        journal_.took_in(chunk.substr(recorded));
    }
}

std::optional<Server::ClientEnd> Server::send_answer(int client, unsigned number, FrameParser& parser,
                                                     std::uint8_t byte)
{
    const Clock::time_point limit = Clock::now() + options_.send_limit;
    while (true) {
        const ssize_t sent = ::send(client, &byte, 1, MSG_NOSIGNAL);
        if (sent == 1) {
            return std::nullopt;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && errno != EAGAIN) {
            return closed_by_client(parser, number);
        }
        // The client's receive buffer is full: it has not been reading.
        switch (wait_for(client, POLLOUT, limit)) {
        case Wait::Ready: break;
        case Wait::Expired: journal_.disconnected(number, Disconnect::NotReading); return ClientEnd::Dropped;
        case Wait::StopRequested: journal_.disconnected(number, Disconnect::ByStop); return ClientEnd::StopRequested;
        case Wait::TimeLimit: journal_.disconnected(number, Disconnect::ByStop); return ClientEnd::TimeLimit;
        }
    }
}

Server::ClientEnd Server::closed_by_client(FrameParser& parser, unsigned number)
{
    if (const std::optional<FrameEvent> event = parser.finish()) {
        decide(*event);
    }
    journal_.disconnected(number, Disconnect::ByClient);
    return ClientEnd::Closed;
}

std::optional<Answer> Server::decide(const FrameEvent& event)
{
    if (const auto* record = std::get_if<Record>(&event)) {
        const Answer answer = options_.script.answer_for(records_++);
        journal_.record(records_, *record, answer);
        return answer;
    }
    if (const auto* rejected = std::get_if<Rejected>(&event)) {
        const std::optional<Answer> answer =
            awaits_answer(event) ? std::optional(Answer::nak()) : std::nullopt;
        journal_.rejected(*rejected, answer);
        return answer;
    }
    journal_.skipped(std::get<Skipped>(event));
    return std::nullopt;
}

}  // namespace devicesim
