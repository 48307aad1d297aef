#include "simulator/socket_device.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>

#include "simulator/stop.h"
#include "simulator/trace.h"

namespace {

std::string Address;
uint16_t Port;
int32_t TimeUnitMs;
SOCKET Connection = INVALID_SOCKET;
SocketLinkState State;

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
    State = SocketLinkState{};
    Disconnect();
    if (Port == 0) {
        TraceNote("link: no device port (give [device] port in scenario.toml, or --port)");
        State.openFailed = true;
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
        State.openFailed = true;
        return false;
    }
    Connection = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    int failed = Connection == INVALID_SOCKET ? WSAGetLastError()
               : connect(Connection, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ? WSAGetLastError() : 0;
    freeaddrinfo(found);
    if (failed != 0) {
        TraceNote("link: cannot connect to " + Where() + ": " + SocketError(failed));
        Disconnect();
        State.openFailed = true;
        return false;
    }
    BOOL on = TRUE;
    setsockopt(Connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    TraceNote("link: connected to " + Where());
    return true;
}

bool Send(void *, const char *bytes, int32_t length) {
    if (StopRequested()) {
        TraceNote("link: not sent, the run is stopping");
        State.sendFailed = true;
        return false;
    }
    TraceLineSent(std::string_view(bytes, length));
    ++State.linesSent;
    for (int32_t at = 0; at < length;) {
        int sent = Connection == INVALID_SOCKET ? SOCKET_ERROR : send(Connection, bytes + at, length - at, 0);
        if (sent == SOCKET_ERROR) {
            TraceNote("link: send failed: " + (Connection == INVALID_SOCKET ? std::string("the connection is gone")
                                                                             : SocketError(WSAGetLastError())));
            State.sendFailed = true;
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
        if (ready == -1) {
            TraceNote("<- no answer awaited for " + TraceRecordNamed() + ", the run is stopping");
            State.stopped = true;
            return -1;
        }
        if (ready == 0) {
            char note[96];
            std::snprintf(note, sizeof note, "<- nothing within %d x %d ms (time-out %d) for ", static_cast<int>(timeout),
                          static_cast<int>(TimeUnitMs), static_cast<int>(timeout));
            TraceNote(note + TraceRecordNamed());
            State.timedOut = true;
            return -1;
        }
        got = ready == SOCKET_ERROR ? SOCKET_ERROR : recv(Connection, reinterpret_cast<char *>(&byte), 1, 0);
    }
    if (got != 1) {
        TraceNote((got == 0 ? "<- the device closed the connection"
                            : "<- nothing: " + (Connection == INVALID_SOCKET ? std::string("the connection is gone")
                                                                            : SocketError(WSAGetLastError()))) +
                  ", awaiting the answer to " + TraceRecordNamed());
        State.dropped = true;
        Disconnect();
        return -1;
    }
    char note[64];
    const char *name = byte == 0x06 ? " ACK" : byte == 0x15 ? " NAK" : "";
    if (!name[0] && byte >= 0x20 && byte < 0x7F)
        std::snprintf(note, sizeof note, "<- 0x%02X '%c'", byte, byte);
    else
        std::snprintf(note, sizeof note, "<- 0x%02X%s", byte, name);
    if (byte == 0x06) {
        ++State.acknowledged;
    } else {
        ++State.otherAnswers;
    }
    if (byte != 0x06)
        TraceNote(note + (" for " + TraceRecordNamed()));
    else if (TraceShowsEachLine())
        TraceNote(note);
    return byte;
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

SocketLinkState &SocketLink() { return State; }
