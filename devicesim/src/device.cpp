#include "devicesim/src/device.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace devicesim {
namespace {

constexpr std::size_t ReadChunk = 4096;

// A socket whose far end is gone must not raise SIGPIPE; a tty's answers
// EIO instead.
ssize_t PutByte(int fd, Peer peer, std::uint8_t byte) {
    return peer.kind == Peer::Kind::Client ? ::send(fd, &byte, 1, MSG_NOSIGNAL) : ::write(fd, &byte, 1);
}

}  // namespace

std::string_view Describe(StopReason reason) {
    switch (reason) {
    case StopReason::ClientFinished: return "the client closed its connection";
    case StopReason::LineLost: return "the far end closed the line";
    case StopReason::TimeLimit: return "time limit reached";
    case StopReason::StopRequested: return "stop requested";
    }
    return "stopped";
}

Device::Device(DeviceOptions options, Journal &journal, const RunEnd &end)
    : options_(std::move(options)), journal_(journal), end_(end) {}

std::optional<StopReason> Device::StopAfter(ConnectionEnd end, Peer peer) const {
    switch (end) {
    case ConnectionEnd::Closed:
        if (!options_.once) return std::nullopt;
        return peer.kind == Peer::Kind::Client ? StopReason::ClientFinished : StopReason::LineLost;
    case ConnectionEnd::Dropped: return std::nullopt;
    case ConnectionEnd::StopRequested: return StopReason::StopRequested;
    case ConnectionEnd::TimeLimit: return StopReason::TimeLimit;
    }
    return StopReason::StopRequested;
}

std::optional<ConnectionEnd> Device::StoppedBy(Wait wait, Peer peer) {
    switch (wait) {
    case Wait::Ready:
    case Wait::Expired: return std::nullopt;
    case Wait::StopRequested: journal_.Disconnected(peer, Disconnect::ByStop); return ConnectionEnd::StopRequested;
    case Wait::TimeLimit: journal_.Disconnected(peer, Disconnect::ByStop); return ConnectionEnd::TimeLimit;
    }
    return std::nullopt;
}

std::optional<ConnectionEnd> Device::PauseUntil(Clock::time_point when, Peer peer) {
    return StoppedBy(end_.WaitFor(-1, 0, when), peer);
}

ConnectionEnd Device::Serve(int fd, Peer peer, PacedLine *pace) {
    journal_.Connected(peer);
    FrameParser parser;
    std::array<char, ReadChunk> buffer;
    while (true) {
        if (const std::optional<ConnectionEnd> end = StoppedBy(end_.WaitFor(fd, POLLIN), peer)) return *end;
        const ssize_t received = ::read(fd, buffer.data(), buffer.size());
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A socket's end reads 0 or fails; a tty whose far end is gone
        // reads 0 or EIO.
        if (received <= 0) return ClosedByPeer(parser, peer);
        const Clock::time_point readAt = Clock::now();

        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(received));
        std::size_t recorded = 0;  // bytes of the chunk already in the raw file
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const Clock::time_point inAt = pace ? pace->incoming.Through(readAt) : readAt;
            const std::optional<FrameEvent> event = parser.Push(chunk[i]);
            if (!event) continue;
            // Nothing is known of a line before its last byte has come in.
            if (const std::optional<ConnectionEnd> end = PauseUntil(inAt, peer)) return *end;
            if (AwaitsAnswer(*event)) {
                // The raw file is complete up to this line before it is answered.
                journal_.TookIn(chunk.substr(recorded, i + 1 - recorded));
                recorded = i + 1;
            }
            const std::optional<Answer> answer = Decide(*event);
            if (!answer) continue;
            switch (answer->kind) {
            case Answer::Kind::Byte:
                if (const std::optional<ConnectionEnd> end =
                        SendAnswer(fd, peer, parser, pace, answer->byte, inAt + options_.answerDelay))
                    return *end;
                break;
            case Answer::Kind::Silent: break;
            case Answer::Kind::Drop:
                // Whatever else arrived in this chunk never reached the device.
                journal_.Disconnected(peer, Disconnect::ByScript);
                return ConnectionEnd::Dropped;
            }
        }
        journal_.TookIn(chunk.substr(recorded));
    }
}

std::optional<ConnectionEnd> Device::SendAnswer(int fd, Peer peer, FrameParser &parser, PacedLine *pace,
                                                std::uint8_t byte, Clock::time_point ready) {
    // On a paced line the byte is written when its last bit would reach
    // the far end.
    if (const std::optional<ConnectionEnd> end = PauseUntil(pace ? pace->outgoing.Through(ready) : ready, peer))
        return end;
    const Clock::time_point limit = Clock::now() + options_.sendLimit;
    while (true) {
        const ssize_t sent = PutByte(fd, peer, byte);
        if (sent == 1) return std::nullopt;
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN) return ClosedByPeer(parser, peer);
        // The peer's receive buffer is full: it has not been reading.
        const Wait wait = end_.WaitFor(fd, POLLOUT, limit);
        if (wait == Wait::Expired) {
            journal_.Disconnected(peer, Disconnect::NotReading);
            return ConnectionEnd::Dropped;
        }
        if (const std::optional<ConnectionEnd> end = StoppedBy(wait, peer)) return end;
    }
}

ConnectionEnd Device::ClosedByPeer(FrameParser &parser, Peer peer) {
    if (const std::optional<FrameEvent> event = parser.Finish()) Decide(*event);
    journal_.Disconnected(peer, Disconnect::ByPeer);
    return ConnectionEnd::Closed;
}

std::optional<Answer> Device::Decide(const FrameEvent &event) {
    if (const auto *record = std::get_if<Record>(&event)) {
        const Answer answer = options_.script.AnswerFor(records_++);
        journal_.RecordAnswered(records_, *record, answer);
        return answer;
    }
    if (const auto *rejected = std::get_if<Rejected>(&event)) {
        const std::optional<Answer> answer = AwaitsAnswer(event) ? std::optional(NakAnswer) : std::nullopt;
        journal_.LineRejected(*rejected, answer);
        return answer;
    }
    journal_.BytesSkipped(std::get<Skipped>(event));
    return std::nullopt;
}

}  // namespace devicesim
