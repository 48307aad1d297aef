// How the link fared in the latest command, whatever road it takes to the
// device (a loopback socket, a serial port), and the trace lines that every
// road writes alike for a line sent and an answer awaited.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct LinkState {
    bool openFailed;
    bool sendFailed;
    bool timedOut;         // a receive ended with no byte in time
    bool dropped;          // the device or the line went away
    bool stopped;          // the wait for an answer ended with the run's stop
    int32_t linesSent;
    int32_t acknowledged;  // lines answered with ACK
    int32_t otherAnswers;  // lines answered with any other byte
    int64_t strayBytes;    // bytes that came before a line went out, dropped
};

LinkState &Link();  // cleared by each open

// A send as it begins: false (and traced) when the run is stopping, else
// the line traced and counted.
bool StartSend(std::string_view line);
// Bytes that came from the device before the line of the latest StartSend
// went out: they answer no line, so the road drops them before it sends, as
// a serial driver's purge does; traced with the first of them, and counted.
void StrayBytesDropped(std::string_view first, int64_t count);
// How many of the stray bytes a road keeps to show.
inline constexpr std::size_t StrayBytesShown = 16;
// A receive as it begins, to wait at most limitMs: the wait that a time-out
// traces is measured from here, and the progress line shows it.
void StartReceive(int64_t limitMs);
// What a receive answers, traced: the byte; -1 for a stop, a time-out of
// timeout units of unitMs (traced with the wait as measured), or the device
// gone (why: what was seen).
int32_t AnswerReceived(unsigned char byte);
int32_t AnswerStopped();
int32_t AnswerTimedOut(int32_t timeout, int32_t unitMs);
int32_t AnswerLost(const std::string &why);
