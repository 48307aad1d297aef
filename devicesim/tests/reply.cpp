/*
 * Reads single bytes from a descriptor under a deadline, names the outcome for failure messages,
 * and builds lines to send.
 */
#include "devicesim/tests/reply.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "devicesim/src/frame_parser.h"

namespace devicesimtest {

std::string ToString(const Reply &reply) {
    switch (reply.kind) {
    case Reply::Kind::Nothing: return "nothing";
    case Reply::Kind::Closed: return "closed";
    case Reply::Kind::Byte: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", reply.byte);
    return text;
}

Reply ReadReply(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        // Rounded up, so that 0.4 ms left polls for 1 ms; rounded down it would be 0 and end the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return Reply::Nothing();
        std::uint8_t byte = 0;
        const ssize_t received = ::read(fd, &byte, 1);
        if (received == 1) return Reply::Of(byte);
        // A non-blocking line end polled ready with nothing to read yet.
        if (received < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // End of file (0) and the other errors, such as EIO from a pty or ECONNRESET from a
        // socket, both count as the link's end.
        return Reply::Closed();
    }
}

std::string Framed(std::string_view description, std::string_view text) {
    std::string line(1, '\x01');
    line += description;
    line += '\t';
    line += text;
    line += '\x04';
    return line;
}

}  // namespace devicesimtest
