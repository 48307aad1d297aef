// What the simulated host saw of a command, call by call as it happened,
// and the way the command ended, read from that: the latest stage the
// command reached (the send question, the link, the walk of the table) and,
// in the walk, its latest step, beside the device's own account of the link
// (link_state.h). Only what the reading needs is kept, so that a transfer
// of any length takes the same memory.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "simhost/simhost.h"
#include "simulator/link_state.h"

struct CommandSeen {
    int32_t command = 0;
    int32_t count = 0;    // the table state's, as the command began
    int32_t records = 0;  // in the table
    std::optional<int16_t> sendAnswer;  // the command's first box: the send question
    enum class Link { NotAsked, Failed, Open } link = Link::NotAsked;
    bool walkStarted = false;      // 52229
    bool walkClosed = false;       // 52230: the transfer closed
    bool cursorStarted = false;    // 52278 answered 1
    bool tableUnreadable = false;  // a record could not be read for the cursor
    bool hostHandler = false;      // the host's own handler was called
    // The walk's latest step; after a byte other than ACK, the box that
    // came next is the continue question.
    enum class Step {
        None,
        RecordFetched,     // 52279 answered 1
        TableEnded,        // 52279 answered 0
        LineSent,          // 52359 answered 0
        SendFailed,        // 52359 answered another
        Acknowledged,      // 52357 answered ACK
        OtherAnswer,       // 52357 answered another byte
        NoAnswer,          // 52357 answered -1
        ContinueAnswered,  // a box after OtherAnswer
    } latest = Step::None;
    int16_t continueAnswer = 0;
    // Why the dry run refused the register's Param as the store read it
    // (param_check.h), so that the link did not open; "" when it did not.
    std::string paramRefused;
};

CommandSeen CommandBegins(int32_t command, int32_t count, int32_t records);
// A call as it comes in, before the service acts.
void SeeCall(CommandSeen &seen, const SimCall &call);
// A service's answer as it goes back; true for the box that was the
// continue question.
bool SeeAnswer(CommandSeen &seen, int32_t ordinal, int32_t answer);

// The way the command ended: the result line's text, whether it is a
// transfer that went through (or none that was asked for), and for the
// summary where it stopped and why ("" when it ran to its end) or how it
// ran to its end (for another command: who answered it). stopped: the run's stop came during the command.
struct CommandEnd {
    std::string row;
    bool complete;
    std::string stop = "";
    std::string end = "";
};
CommandEnd ReadEnd(const CommandSeen &seen, const LinkState &link, bool stopped);
