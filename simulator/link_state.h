// How the link fared in the latest command, whatever road it takes to the
// device (a loopback socket, a serial port), and the trace lines that every
// road writes alike for a line sent and an answer awaited.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The device's own account of the link in the latest command: what went out
// and came back, as the road saw it. Which way the command went the
// simulated host's record of its calls tells (command_seen.h).
struct LinkState {
    int32_t linesSent;     // lines that went out to the device
    int32_t acknowledged;  // lines answered with ACK
    int32_t otherAnswers;  // lines answered with any other byte
    int64_t strayBytes;    // bytes that answered no line, dropped (those at the close among them)
    int64_t strayBytesAtClose;  // ... of them, those that came after the last answer
    // Whether the latest receive that got no byte got none because the
    // connection was lost (else its time-out ran out, or the run stopped).
    bool connectionLost;
};

// A road's context, as the simulated host hands it back to the road.
inline LinkState &LinkStateOf(void *context) { return *static_cast<LinkState *>(context); }

// A send as it begins: false (and traced) when the run is stopping, else
// the line traced and counted.
bool StartSend(LinkState &link, std::string_view line);
// Bytes that came from the device before the line of the latest StartSend
// went out: they answer no line, so the road drops them before it sends, as
// a serial driver's purge does; traced with the first of them, and counted.
void StrayBytesDropped(LinkState &link, std::string_view first, int64_t count);
// How many of the stray bytes a road keeps to show.
inline constexpr std::size_t StrayBytesShown = 16;
// As the link closes, the road takes what the device sent after the last
// answer, and what it sends for DrainAtCloseMs more, before it closes: bytes
// that answer no line, which a device that answers the last line twice
// sends where no later line would find them. A stop closes at once.
inline constexpr int32_t DrainAtCloseMs = 50;
// Takes them: read(into, room, waitMs) is the road's read of at most room
// bytes within waitMs, answering how many came (none or fewer than 0: the
// device is silent or gone, which ends it); traced with the first of them,
// and counted. A stop closes at once.
void DrainAtClose(LinkState &link, int32_t (*read)(char *into, int32_t room, int32_t waitMs));
// A receive as it begins, to wait at most limitMs: the wait that a time-out
// traces is measured from here, and the progress line shows it.
void StartReceive(int64_t limitMs);
// What a receive answers, traced: the byte; -1 for a stop, a time-out of
// timeout units of unitMs (traced with the wait as measured), or the device
// gone (why: what was seen).
int32_t AnswerReceived(LinkState &link, unsigned char byte);
int32_t AnswerStopped(LinkState &link);
int32_t AnswerTimedOut(LinkState &link, int32_t timeout, int32_t unitMs);
int32_t AnswerLost(LinkState &link, const std::string &why);
