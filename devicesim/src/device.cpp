#include "devicesim/src/device.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace devicesim {
namespace {

constexpr std::size_t kReadChunk = 4096;

// A socket whose far end is gone must not raise SIGPIPE; a tty's answers
// EIO instead.
ssize_t put_byte(int fd, Peer peer, std::uint8_t byte)
{
    return peer.kind == Peer::Kind::Client ? ::send(fd, &byte, 1, MSG_NOSIGNAL) : ::write(fd, &byte, 1);
}

}  // namespace

std::string_view describe(StopReason reason)
{
    switch (reason) {
    case StopReason::ClientFinished: return "the client closed its connection";
    case StopReason::LineLost: return "the far end closed the line";
    case StopReason::TimeLimit: return "time limit reached";
    case StopReason::StopRequested: return "stop requested";
    }
    return "stopped";
}

Device::Device(DeviceOptions options, Journal& journal, const RunEnd& end)
    : options_(std::move(options)), journal_(journal), end_(end)
{
}

std::optional<StopReason> Device::stop_after(ConnectionEnd end, Peer peer) const
{
    switch (end) {
    case ConnectionEnd::Closed:
        if (!options_.once) {
            return std::nullopt;
        }
        return peer.kind == Peer::Kind::Client ? StopReason::ClientFinished : StopReason::LineLost;
    case ConnectionEnd::Dropped: return std::nullopt;
    case ConnectionEnd::StopRequested: return StopReason::StopRequested;
    case ConnectionEnd::TimeLimit: return StopReason::TimeLimit;
    }
    return StopReason::StopRequested;
}

std::optional<ConnectionEnd> Device::stopped_by(Wait wait, Peer peer)
{
    switch (wait) {
    case Wait::Ready:
    case Wait::Expired: return std::nullopt;
    case Wait::StopRequested: journal_.disconnected(peer, Disconnect::ByStop); return ConnectionEnd::StopRequested;
    case Wait::TimeLimit: journal_.disconnected(peer, Disconnect::ByStop); return ConnectionEnd::TimeLimit;
    }
    return std::nullopt;
}

std::optional<ConnectionEnd> Device::pause_until(Clock::time_point when, Peer peer)
{
    return stopped_by(end_.wait_for(-1, 0, when), peer);
}

ConnectionEnd Device::serve(int fd, Peer peer, PacedLine* pace)
{
    journal_.connected(peer);
    FrameParser parser;
    std::array<char, kReadChunk> buffer;
    while (true) {
        if (const std::optional<ConnectionEnd> end = stopped_by(end_.wait_for(fd, POLLIN), peer)) {
            return *end;
        }
        const ssize_t received = ::read(fd, buffer.data(), buffer.size());
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // A socket's end reads 0 or fails; a tty whose far end is gone
        // reads 0 or EIO.
        if (received <= 0) {
            return closed_by_peer(parser, peer);
        }
        const Clock::time_point read_at = Clock::now();

        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(received));
        std::size_t recorded = 0;  // bytes of the chunk already in the raw file
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const Clock::time_point in_at = pace ? pace->incoming.through(read_at) : read_at;
            const std::optional<FrameEvent> event = parser.push(chunk[i]);
            if (!event) {
                continue;
            }
            // Nothing is known of a line before its last byte has come in.
            if (const std::optional<ConnectionEnd> end = pause_until(in_at, peer)) {
                return *end;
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
                if (const std::optional<ConnectionEnd> end =
                        send_answer(fd, peer, parser, pace, answer->byte, in_at + options_.answer_delay)) {
                    return *end;
                }
                break;
            case Answer::Kind::Silent: break;
            case Answer::Kind::Drop:
                // Whatever else arrived in this chunk never reached the device.
                journal_.disconnected(peer, Disconnect::ByScript);
                return ConnectionEnd::Dropped;
            }
        }
        journal_.took_in(chunk.substr(recorded));
    }
}

std::optional<ConnectionEnd> Device::send_answer(int fd, Peer peer, FrameParser& parser, PacedLine* pace,
                                                 std::uint8_t byte, Clock::time_point ready)
{
    // On a paced line the byte is written when its last bit would reach
    // the far end.
    if (const std::optional<ConnectionEnd> end = pause_until(pace ? pace->outgoing.through(ready) : ready, peer)) {
        return end;
    }
    const Clock::time_point limit = Clock::now() + options_.send_limit;
    while (true) {
        const ssize_t sent = put_byte(fd, peer, byte);
        if (sent == 1) {
            return std::nullopt;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && errno != EAGAIN) {
            return closed_by_peer(parser, peer);
        }
        // The peer's receive buffer is full: it has not been reading.
        const Wait wait = end_.wait_for(fd, POLLOUT, limit);
        if (wait == Wait::Expired) {
            journal_.disconnected(peer, Disconnect::NotReading);
            return ConnectionEnd::Dropped;
        }
        if (const std::optional<ConnectionEnd> end = stopped_by(wait, peer)) {
            return end;
        }
    }
}

ConnectionEnd Device::closed_by_peer(FrameParser& parser, Peer peer)
{
    if (const std::optional<FrameEvent> event = parser.finish()) {
        decide(*event);
    }
    journal_.disconnected(peer, Disconnect::ByPeer);
    return ConnectionEnd::Closed;
}

std::optional<Answer> Device::decide(const FrameEvent& event)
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
