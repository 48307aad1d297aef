#include "simulator/socket_device.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "simulator/link_state.h"
#include "simulator/stop.h"
#include "simulator/trace.h"

namespace {

std::string Address;
uint16_t Port;
int32_t TimeUnitMs;
SOCKET Connection = INVALID_SOCKET;

std::string Where() { return Address + ":" + std::to_string(Port); }

std::string SocketError(int code) {
    switch (code) {
    case WSAECONNREFUSED: return "connection refused, nobody listens there";
    case WSAECONNRESET: return "connection reset by the device";
    case WSAETIMEDOUT: return "timed out";
    case WSAECONNABORTED: return "connection aborted";
    default: return "socket error " + std::to_string(code);
    }
}

void Disconnect() {
    if (Connection != INVALID_SOCKET) closesocket(Connection);
    Connection = INVALID_SOCKET;
}

bool Open(void *, const unsigned char *) {
    Link() = LinkState{};
    Disconnect();
    if (Port == 0) {
        TraceNote("link: no device port (give [device] port in scenario.toml, or --port)");
        Link().openFailed = true;
        return false;
    }
    static bool started = false;
    WSADATA data;
    if (!started && WSAStartup(MAKEWORD(2, 2), &data) == 0) started = true;

    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(Address.c_str(), std::to_string(Port).c_str(), &hints, &found) != 0 || found == nullptr) {
        TraceNote("link: cannot resolve " + Where());
        Link().openFailed = true;
        return false;
    }
    Connection = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    int failed = Connection == INVALID_SOCKET ? WSAGetLastError()
               : connect(Connection, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ? WSAGetLastError() : 0;
    freeaddrinfo(found);
    if (failed != 0) {
        TraceNote("link: cannot connect to " + Where() + ": " + SocketError(failed));
        Disconnect();
        Link().openFailed = true;
        return false;
    }
    BOOL on = TRUE;
    setsockopt(Connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    TraceNote("link: connected to " + Where());
    return true;
}

bool Send(void *, const char *bytes, int32_t length) {
    if (!StartSend(std::string_view(bytes, length))) return false;
    for (int32_t at = 0; at < length;) {
        int sent = Connection == INVALID_SOCKET ? SOCKET_ERROR : send(Connection, bytes + at, length - at, 0);
        if (sent == SOCKET_ERROR) {
            TraceNote("link: send failed: " + (Connection == INVALID_SOCKET ? std::string("the connection is gone")
                                                                             : SocketError(WSAGetLastError())));
            Link().sendFailed = true;
            return false;
        }
        at += sent;
    }
    return true;
}

// Waits for the connection to have a byte, in slices short enough for a
// stop to end the wait at once: 1 readable (or closed), 0 time-out,
// -1 stopped, SOCKET_ERROR.
int WaitReadable(int64_t waitMs) {
    constexpr int64_t SliceMs = 100;
    for (;;) {
        int64_t slice = waitMs < SliceMs ? waitMs : SliceMs;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(Connection, &readable);
        timeval wait{static_cast<long>(slice / 1000), static_cast<long>(slice % 1000 * 1000)};
        int ready = select(0, &readable, nullptr, nullptr, &wait);
        if (ready != 0) return ready;
        // An answer that came within the slice is taken, stop or not.
        if (StopRequested()) return -1;
        waitMs -= slice;
        if (waitMs <= 0) return 0;
    }
}

int32_t Receive(void *, int32_t timeout) {
    int64_t waitMs = static_cast<int64_t>(timeout < 0 ? 0 : timeout) * TimeUnitMs;
    unsigned char byte;
    int got = SOCKET_ERROR;
    if (Connection != INVALID_SOCKET) {
        int ready = WaitReadable(waitMs);
        if (ready == -1) return AnswerStopped();
        if (ready == 0) return AnswerTimedOut(timeout, TimeUnitMs);
        got = ready == SOCKET_ERROR ? SOCKET_ERROR : recv(Connection, reinterpret_cast<char *>(&byte), 1, 0);
    }
    if (got != 1) {
        std::string why = got == 0 ? "the device closed the connection"
                          : "nothing: " + (Connection == INVALID_SOCKET ? std::string("the connection is gone")
                                                                        : SocketError(WSAGetLastError()));
        Disconnect();
        return AnswerLost(why);
    }
    return AnswerReceived(byte);
}

void Close(void *) {
    if (Connection != INVALID_SOCKET) TraceNote("link: closed");
    Disconnect();
}

}  // namespace

SimDevice *SocketDevice(const std::string &address, uint16_t port, int32_t timeUnitMs) {
    Address = address;
    Port = port;
    TimeUnitMs = timeUnitMs;
    static SimDevice device{nullptr, Open, Send, Receive, Close};
    return &device;
}

