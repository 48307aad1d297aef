#include "simulator/command_seen.h"

#include "hostapi/host_records.h"
#include "hostapi/host_services.h"
#include "simulator/trace.h"

CommandSeen CommandBegins(int32_t command, int32_t count, int32_t records) {
    CommandSeen seen;
    seen.command = command;
    seen.count = count;
    seen.records = records;
    return seen;
}

void SeeCall(CommandSeen &seen, const SimCall &call) {
    switch (call.ordinal) {
    case 52229: seen.walkStarted = true; break;
    case 52230: seen.walkClosed = true; break;
    case SimHostHandlerCall: seen.hostHandler = true; break;
    default: break;
    }
}

bool SeeAnswer(CommandSeen &seen, int32_t ordinal, int32_t answer) {
    using Step = CommandSeen::Step;
    switch (ordinal) {
    case 52028:
        if (seen.latest == Step::OtherAnswer) {
            seen.latest = Step::ContinueAnswered;
            seen.continueAnswer = static_cast<int16_t>(answer);
            return true;
        }
        if (!seen.sendAnswer) seen.sendAnswer = static_cast<int16_t>(answer);
        return false;
    case 52355: seen.link = answer == LinkDone ? CommandSeen::Link::Open : CommandSeen::Link::Failed; break;
    case 52278: seen.cursorStarted = answer == CursorGoesOn; break;
    case 52279: seen.latest = answer == CursorGoesOn ? Step::RecordFetched : Step::TableEnded; break;
    case 52359: seen.latest = answer == LinkDone ? Step::LineSent : Step::SendFailed; break;
    case 52357:
        seen.latest = answer == NothingReceived ? Step::NoAnswer : answer == LineAck ? Step::Acknowledged : Step::OtherAnswer;
        break;
    default: break;
    }
    return false;
}

namespace {

const char Interrupted[] = "the run was interrupted (Ctrl-C, SIGINT or SIGTERM)";

// A host box's answer as the result line and the summary tell it.
const char *AnsweredAs(int16_t answer) {
    return answer == HostAnswerNo ? "no" : answer == HostAnswerYes ? "yes" : "neither yes nor no";
}

// The lines as the result line counts them: sent, acknowledged, and the
// bytes that answered no line (the device did not keep to one answer a
// line, and no ACK can be trusted to be the answer it stands for).
std::string Counted(const LinkState &link) {
    std::string counted =
        std::to_string(link.linesSent) + " sent, " + std::to_string(link.acknowledged) + " with ACK";
    if (link.strayBytes > 0)
        counted += ", " + std::to_string(link.strayBytes) + (link.strayBytes == 1 ? " stray byte" : " stray bytes") +
                   " dropped";
    return counted;
}

// The reading of one command, with what every way out shares.
struct Reading {
    const CommandSeen &seen;
    const LinkState &link;

    bool Transferred() const { return seen.walkStarted || link.linesSent > 0; }

    // What followed, as the host saw it: once a transfer began, the transfer
    // closed (the link with it, where the host has the service), the
    // command passed on to the host's handler (when the hand-on is told),
    // and the lines counted (with more); before it, the hand-on and nothing
    // sent.
    std::string Followed(const std::string &more = "", bool handOnTold = true) const {
        std::string closed = seen.walkClosed ? "closed" : "";
        std::string passedOn = seen.hostHandler && handOnTold ? "passed on" : "";
        if (!Transferred()) return passedOn.empty() ? "nothing sent" : passedOn + ", nothing sent";
        std::string told = closed + (!closed.empty() && !passedOn.empty() ? ", " : "") + passedOn;
        return told + (told.empty() ? "(" : " (") + Counted(link) + more + ")";
    }
    // The record of the latest line sent, and the one that would have come next.
    std::string At(const std::string &why) const { return "at " + TraceRecordNamed() + ": " + why; }
    std::string Before(const std::string &why) const {
        return "before record " + std::to_string(link.linesSent + 1) + ": " + why;
    }
    bool AllAcknowledged() const { return link.acknowledged == link.linesSent && link.strayBytes == 0; }
    std::string Unacknowledged() const {
        return link.acknowledged == link.linesSent
                   ? ""
                   : ", " + std::to_string(link.linesSent - link.acknowledged) + " not acknowledged";
    }

    CommandEnd Stopped() const {
        // The stop, not the plug-in, ended the command: the line tells what
        // went out before it, not where the plug-in went after.
        bool unanswered = link.linesSent > link.acknowledged + link.otherAnswers;
        return {"interrupted (Ctrl-C, SIGINT or SIGTERM): " + Followed("", false), false,
                unanswered ? At(std::string("no answer, ") + Interrupted) : Before(Interrupted)};
    }

    CommandEnd BeforeTheLink() const {
        if (!seen.sendAnswer) return {"no question was asked", false, Before("no question was asked")};
        int16_t send = *seen.sendAnswer;
        if (send == HostAnswerYes)
            return {"the send question answered yes, but no link was opened: " + Followed(), false,
                    Before("no link was opened")};
        return {std::string("the send question answered ") + AnsweredAs(send) + ": " + Followed(), true,
                Before(std::string("the send question was answered ") + AnsweredAs(send))};
    }

    // The plug-in ended the walk with no fault seen: at the count, or short of it.
    CommandEnd WalkEnded() const {
        if (!seen.cursorStarted && seen.count > 0)
            return {"the record cursor did not start: " + Followed(), false, Before("the record cursor did not start")};
        std::string count = std::to_string(seen.count);
        if (link.linesSent >= seen.count)
            return {"the record index reached the count " + count + ": " + Followed(Unacknowledged()),
                    AllAcknowledged(), "", "the record index reached the count " + count};
        return {"the plug-in ended the walk after " + std::to_string(link.linesSent) + " of the count " + count + ": " +
                    Followed(Unacknowledged()),
                false, Before("the plug-in ended the walk")};
    }

    CommandEnd InTheWalk() const {
        using Step = CommandSeen::Step;
        switch (seen.latest) {
        case Step::ContinueAnswered:
            if (seen.continueAnswer == HostAnswerYes) return WalkEnded();
            return {std::string("a byte other than ACK, the continue question answered ") +
                        AnsweredAs(seen.continueAnswer) + ": " + Followed(),
                    false,
                    At(std::string("its answer was not ACK, and the continue question was answered ") +
                       AnsweredAs(seen.continueAnswer))};
        case Step::OtherAnswer:
            return {"a byte other than ACK, and no continue question was asked: " + Followed(), false,
                    At("its answer was not ACK, and no continue question was asked")};
        case Step::NoAnswer: {
            bool lost = link.connectionLost;
            return {std::string("no byte received") + (lost ? " (the connection was lost)" : " (time-out)") + ": " +
                        Followed(),
                    false, At(lost ? "the connection was lost awaiting its answer" : "no answer within the time-out")};
        }
        case Step::SendFailed: return {"the send failed: " + Followed(), false, At("its send failed")};
        case Step::TableEnded: {
            if (seen.tableUnreadable)
                return {"records.csv could not be read again: " + Followed(), false,
                        Before("records.csv could not be read again")};
            std::string sent = std::to_string(link.linesSent), count = std::to_string(seen.count);
            return {"no further record after " + sent + " of the count " + count + ": " + Followed(Unacknowledged()),
                    AllAcknowledged() && link.linesSent == seen.records, "",
                    "the table ended after record " + sent + " (the count is " + count + ")"};
        }
        default: return WalkEnded();
        }
    }
};

}  // namespace

CommandEnd ReadEnd(const CommandSeen &seen, const LinkState &link, bool stopped) {
    Reading reading{seen, link};
    if (stopped) return reading.Stopped();
    if (seen.command != SendGoodsCommand) {
        std::string handOn = seen.hostHandler ? "passed on to the host's handler" : "answered by the plug-in";
        return {"a command other than 0x3F00: " + handOn, true, "", handOn};
    }
    if (reading.Transferred()) return reading.InTheWalk();
    switch (seen.link) {
    case CommandSeen::Link::Failed:
        if (!seen.paramRefused.empty())
            return {"the register's Param was refused, the link not opened: " + reading.Followed(), false,
                    reading.Before("the register's Param was refused")};
        return {"the link did not open: " + reading.Followed(), false, reading.Before("the link did not open")};
    case CommandSeen::Link::NotAsked: return reading.BeforeTheLink();
    default:
        return {"the link opened, but the plug-in walked no table: " + reading.Followed(), false,
                reading.Before("the plug-in walked no table")};
    }
}
