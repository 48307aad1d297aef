#include "simulator/link_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hostapi/host_records.h"
#include "simulator/progress.h"
#include "simulator/stop.h"
#include "simulator/summary.h"
#include "simulator/text.h"
#include "simulator/trace.h"

namespace {

std::chrono::steady_clock::time_point ReceiveStarted;

}  // namespace

bool StartSend(LinkState &link, std::string_view line) {
    if (StopRequested()) {
        TraceProblem("link: not sent, the run is stopping");
        return false;
    }
    TraceLineSent(line);
    ++link.linesSent;
    return true;
}

namespace {

// "4095 stray bytes", and the first of them: "06 06 06 ...".
std::string StrayCount(int64_t count) {
    return std::to_string(count) + (count == 1 ? " stray byte" : " stray bytes");
}
std::string StrayShown(std::string_view first, int64_t count) {
    return Hex(first.substr(0, StrayBytesShown)) + (count > static_cast<int64_t>(StrayBytesShown) ? " ..." : "");
}

}  // namespace

void StrayBytesDropped(LinkState &link, std::string_view first, int64_t count) {
    TraceProblem("<- " + StrayCount(count) + " before " + TraceRecordNamed() + " went out, dropped: " +
                 StrayShown(first, count));
    link.strayBytes += count;
}

void DrainAtClose(LinkState &link, int32_t (*read)(char *into, int32_t room, int32_t waitMs)) {
    if (StopRequested()) return;
    std::string first;
    int64_t count = 0;
    char chunk[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DrainAtCloseMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        int32_t got = read(chunk, sizeof chunk, static_cast<int32_t>(left.count()));
        if (got <= 0) break;
        first.append(chunk, std::min<std::size_t>(static_cast<std::size_t>(got), StrayBytesShown - first.size()));
        count += got;
    }
    if (count == 0) return;
    std::string after = link.linesSent > 0 ? "after " + TraceRecordNamed() : "before any line went out";
    TraceProblem("<- " + StrayCount(count) + " " + after + ", as the link closed, dropped: " + StrayShown(first, count));
    link.strayBytes += count;
    link.strayBytesAtClose += count;
}

int32_t AnswerReceived(LinkState &link, unsigned char byte) {
    ProgressWaitEnd();
    char note[64];
    const char *name = byte == LineAck ? " ACK" : byte == LineNak ? " NAK" : "";
    if (!name[0] && byte >= 0x20 && byte < 0x7F)
        std::snprintf(note, sizeof note, "<- 0x%02X '%c'", byte, byte);
    else
        std::snprintf(note, sizeof note, "<- 0x%02X%s", byte, name);
    if (byte == LineAck) {
        ++link.acknowledged;
        if (TraceShowsEachLine()) TraceNote(note);
    } else {
        ++link.otherAnswers;
        TraceProblem(note + (" for " + TraceRecordNamed()));
        SummaryOtherAnswer(byte, TraceRecordNamed());
    }
    return byte;
}

int32_t AnswerStopped(LinkState &link) {
    ProgressWaitEnd();
    TraceProblem("<- no answer awaited for " + TraceRecordNamed() + ", the run is stopping");
    link.connectionLost = false;
    return -1;
}

void StartReceive(int64_t limitMs) {
    ReceiveStarted = std::chrono::steady_clock::now();
    ProgressWaitStart(limitMs);
}

int32_t AnswerTimedOut(LinkState &link, int32_t timeout, int32_t unitMs) {
    ProgressWaitEnd();
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        ReceiveStarted);
    char note[96];
    std::snprintf(note, sizeof note, "<- nothing in %lld ms (time-out %d x %d ms) for ",
                  static_cast<long long>(waited.count()), static_cast<int>(timeout), static_cast<int>(unitMs));
    TraceProblem(note + TraceRecordNamed());
    link.connectionLost = false;
    return -1;
}

int32_t AnswerLost(LinkState &link, const std::string &why) {
    ProgressWaitEnd();
    TraceProblem("<- " + why + ", awaiting the answer to " + TraceRecordNamed());
    link.connectionLost = true;
    return -1;
}
