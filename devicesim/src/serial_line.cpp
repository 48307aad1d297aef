#include "devicesim/src/serial_line.h"

#include "devicesim/src/tty.h"

#include <chrono>
#include <string>

namespace devicesim {
namespace {

// How often a line that went away is tried again.
constexpr std::chrono::milliseconds kRetry{200};

}  // namespace

SerialLine::SerialLine(LineOptions options, Journal& journal, const RunEnd& end)
    : path_(std::move(options.path)),
      baud_(options.baud),
      device_(std::move(options.device), journal, end),
      line_(open_line(path_, baud_))
{
}

StopReason SerialLine::run()
{
    std::string settings = baud_ ? " at " + std::to_string(*baud_) + " baud" : " at its own speed";
    if (paced()) {
        settings += ", paced (a pseudo-terminal keeps no time)";
    }
    device_.journal().serving_line(path_, settings);
    unsigned opened = 0;
    while (true) {
        std::optional<PacedLine> pace;
        if (paced()) {
            pace.emplace(*baud_);
        }
        const Peer peer{Peer::Kind::Line, ++opened};
        const ConnectionEnd end = device_.serve(line_.get(), peer, pace ? &*pace : nullptr);
        close_line(line_);
        if (const std::optional<StopReason> stop = device_.stop_after(end, peer)) {
            return *stop;
        }
        if (const std::optional<StopReason> stop = reopen()) {
            return *stop;
        }
    }
}

bool SerialLine::paced() const
{
    return baud_ && is_pseudo_terminal(line_.get());
}

std::optional<StopReason> SerialLine::reopen()
{
    std::string last_fault;
    while (true) {
        try {
            line_ = open_line(path_, baud_);
            return std::nullopt;
        } catch (const LineError& fault) {
            // Said once, and again only when the reason changes.
            if (fault.what() != last_fault) {
                last_fault = fault.what();
                device_.journal().note("waiting for the line: " + last_fault);
            }
        }
        switch (device_.end().wait_for(-1, 0, RunEnd::Clock::now() + kRetry)) {
        case RunEnd::Wait::StopRequested: return StopReason::StopRequested;
        case RunEnd::Wait::TimeLimit: return StopReason::TimeLimit;
        case RunEnd::Wait::Ready:
        case RunEnd::Wait::Expired: break;
        }
    }
}

}  // namespace devicesim
