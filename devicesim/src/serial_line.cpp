/*
 * Keeps a device served on one tty path for the whole run. Run serves the open line until that
 * serving ends, closes it, asks the device whether to stop, and otherwise has Reopen try the path
 * until it opens or the run ends. Pacing and the peer number are set afresh for each opening.
 */
#include "devicesim/src/serial_line.h"

#include <chrono>
#include <string>

#include "devicesim/src/tty.h"

namespace devicesim {
namespace {

// How often a line that went away is tried again.
constexpr std::chrono::milliseconds Retry{200};

}  // namespace

// The path is moved out of `options`, so the line is opened from path_ and baud_; both must stay
// declared before line_.
SerialLine::SerialLine(LineOptions options, Journal &journal, const RunEnd &end)
    : path_(std::move(options.path)),
      baud_(options.baud),
      device_(std::move(options.device), journal, end),
      line_(OpenLine(path_, baud_)) {}

StopReason SerialLine::Run() {
    std::string settings = baud_ ? " at " + std::to_string(*baud_) + " baud" : " at its own speed";
    if (Paced()) settings += ", paced (a pseudo-terminal keeps no time)";
    device_.RunJournal().ServingLine(path_, settings);
    unsigned opened = 0;
    while (true) {
        std::optional<PacedLine> pace;
        // Asked again for each opening, because the path may by now lead to another kind of line.
        if (Paced()) pace.emplace(*baud_);
        const Peer peer{Peer::Kind::Line, ++opened};
        const ConnectionEnd end = device_.Serve(line_.Get(), peer, pace ? &*pace : nullptr);
        // Closed before Reopen: the old descriptor holds the lock that OpenLine takes, and the
        // same tty would be refused as busy.
        CloseLine(line_);
        if (const std::optional<StopReason> stop = device_.StopAfter(end, peer)) return *stop;
        if (const std::optional<StopReason> stop = Reopen()) return *stop;
    }
}

bool SerialLine::Paced() const { return baud_ && IsPseudoTerminal(line_.Get()); }

std::optional<StopReason> SerialLine::Reopen() {
    std::string lastFault;
    while (true) {
        try {
            line_ = OpenLine(path_, baud_);
            return std::nullopt;
        } catch (const LineError &fault) {
            // Said once, and again only when the reason changes.
            if (fault.what() != lastFault) {
                lastFault = fault.what();
                device_.RunJournal().Note("waiting for the line: " + lastFault);
            }
        }
        // With no descriptor to watch, this is a 200 ms pause that a stop or the time limit cuts
        // short. The first try in Reopen comes before any pause.
        switch (device_.End().WaitFor(-1, 0, RunEnd::Clock::now() + Retry)) {
        case RunEnd::Wait::StopRequested: return StopReason::StopRequested;
        case RunEnd::Wait::TimeLimit: return StopReason::TimeLimit;
        case RunEnd::Wait::Ready:
        case RunEnd::Wait::Expired: break;
        }
    }
}

}  // namespace devicesim
