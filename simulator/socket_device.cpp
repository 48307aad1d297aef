#include "simulator/socket_device.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "simulator/link_state.h"
#include "simulator/progress.h"
#include "simulator/stop.h"
#include "simulator/system_error.h"
#include "simulator/trace.h"
#include "simulator/wine_workarounds.h"

namespace {

std::string Address;
uint16_t Port;
int32_t TimeUnitMs;
SOCKET Connection = INVALID_SOCKET;

// A receive waits in a blocking recv, which under Wine is the cheapest wait
// (a select before it is one more call into Wine's server), for slices of
// at most SliceMs set as the connection's SO_RCVTIMEO, so that a stop ends
// a wait within a slice; the clock, not a count of slices, ends the wait at
// its time-out. Under Wine a recv that SO_RCVTIMEO ended leaves the
// connection as it was.
constexpr DWORD SliceMs = 100;
DWORD SliceSet;  // the connection's SO_RCVTIMEO; 0 for none yet

std::string Where() { return Address + ":" + std::to_string(Port); }

std::string SocketError(int code) {
    const char *words = SocketErrorWords(code);
    return words != nullptr ? words : SystemErrorText(static_cast<DWORD>(code));
}

void Disconnect() {
    if (Connection != INVALID_SOCKET) closesocket(Connection);
    Connection = INVALID_SOCKET;
    SliceSet = 0;
}

bool SetSlice(DWORD ms) {
    if (ms == SliceSet) return true;
    if (setsockopt(Connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof ms) != 0)
        return false;
    SliceSet = ms;
    return true;
}

bool Open(void *, const unsigned char *) {
    Disconnect();
    if (Port == 0) {
        TraceProblem("link: no device port (give [device] port in scenario.toml, or --port)");
        return false;
    }
    static bool started = false;
    WSADATA data;
    if (!started && WSAStartup(MAKEWORD(2, 2), &data) == 0) started = true;

    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(Address.c_str(), std::to_string(Port).c_str(), &hints, &found) != 0 || found == nullptr) {
        TraceProblem("link: cannot resolve " + Where());
        return false;
    }
    Connection = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    int failed = Connection == INVALID_SOCKET ? WSAGetLastError()
               : connect(Connection, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ? WSAGetLastError() : 0;
    freeaddrinfo(found);
    if (failed == 0 && !SetSlice(SliceMs)) failed = WSAGetLastError();
    if (failed != 0) {
        TraceProblem("link: cannot connect to " + Where() + ": " + SocketError(failed));
        Disconnect();
        return false;
    }
    BOOL on = TRUE;
    setsockopt(Connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    TraceNote("link: connected to " + Where());
    return true;
}

// Drops what the device sent before the line goes out: what the connection
// holds now and no more, so that a device that never stops sending cannot
// hold the line back. False when the connection cannot say what it holds.
bool DropStrayBytes(LinkState &link) {
    u_long waiting = 0;
    if (ioctlsocket(Connection, FIONREAD, &waiting) != 0) return false;
    if (waiting == 0) return true;
    std::string first;
    int64_t dropped = 0;
    char chunk[4096];
    while (dropped < static_cast<int64_t>(waiting)) {
        int got = recv(Connection, chunk, static_cast<int>(std::min<int64_t>(waiting - dropped, sizeof chunk)), 0);
        // The device gone: the send or the receive after it tells.
        if (got <= 0) break;
        first.append(chunk, std::min<std::size_t>(got, StrayBytesShown - first.size()));
        dropped += got;
    }
    if (dropped > 0) StrayBytesDropped(link, first, dropped);
    return true;
}

bool Send(void *context, const char *bytes, int32_t length) {
    if (!StartSend(LinkStateOf(context), std::string_view(bytes, length))) return false;
    std::string failure = Connection == INVALID_SOCKET    ? "the connection is gone"
                        : !DropStrayBytes(LinkStateOf(context)) ? SocketError(WSAGetLastError())
                                                         : "";
    for (int32_t at = 0; failure.empty() && at < length;) {
        int sent = send(Connection, bytes + at, length - at, 0);
        if (sent == SOCKET_ERROR) failure = SocketError(WSAGetLastError());
        else at += sent;
    }
    if (failure.empty()) return true;
    TraceProblem("link: send failed: " + failure);
    return false;
}

int32_t Lost(LinkState &link, const std::string &why) {
    Disconnect();
    return AnswerLost(link, why);
}

int32_t Receive(void *context, int32_t timeout) {
    LinkState &link = LinkStateOf(context);
    if (Connection == INVALID_SOCKET) return AnswerLost(link, "nothing: the connection is gone");
    auto limit = std::chrono::milliseconds(static_cast<int64_t>(std::max<int32_t>(timeout, 0)) * TimeUnitMs);
    StartReceive(limit.count());
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A slice of 0 would be no time-out at all.
        DWORD slice = static_cast<DWORD>(std::clamp<int64_t>(left.count(), 1, SliceMs));
        if (!SetSlice(slice)) return Lost(link, "nothing: " + SocketError(WSAGetLastError()));
        unsigned char byte;
        int got = recv(Connection, reinterpret_cast<char *>(&byte), 1, 0);
        if (got == 1) return AnswerReceived(link, byte);
        if (got == 0) return Lost(link, "the device closed the connection");
        int error = WSAGetLastError();
        if (error != WSAETIMEDOUT) return Lost(link, "nothing: " + SocketError(error));
        // An answer that came within the slice was taken, stop or not.
        if (StopRequested()) return AnswerStopped(link);
        if (std::chrono::steady_clock::now() >= deadline) return AnswerTimedOut(link, timeout, TimeUnitMs);
        ProgressTick();
    }
}

// The drain's read at the close (DrainAtClose): what the connection holds
// is there at once; the device gone or a slice that brings nothing ends it.
int32_t ReadAtClose(char *into, int32_t room, int32_t waitMs) {
    if (!SetSlice(static_cast<DWORD>(waitMs))) return 0;
    return recv(Connection, into, room, 0);
}

void Close(void *context) {
    if (Connection != INVALID_SOCKET) {
        DrainAtClose(LinkStateOf(context), ReadAtClose);
        TraceNote("link: closed");
    }
    Disconnect();
}

}  // namespace

SimDevice SocketDevice(const std::string &address, uint16_t port, int32_t timeUnitMs, LinkState &link) {
    Address = address;
    Port = port;
    TimeUnitMs = timeUnitMs;
    return {&link, Open, Send, Receive, Close};
}

