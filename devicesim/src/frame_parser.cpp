#include "devicesim/src/frame_parser.h"

namespace devicesim {

bool awaits_answer(const FrameEvent& event)
{
    if (const auto* rejected = std::get_if<Rejected>(&event)) {
        return rejected->reason != RejectReason::MissingEot;
    }
    return std::holds_alternative<Record>(event);
}

std::string_view describe(RejectReason reason)
{
    switch (reason) {
    case RejectReason::MissingSoh: return "EOT without SOH";
    case RejectReason::MissingTab: return "no TAB";
    case RejectReason::TooLong: return "longer than 4096 bytes";
    case RejectReason::MissingEot: return "no EOT";
    }
    return "malformed";
}

std::optional<FrameEvent> FrameParser::push(char byte)
{
    if (byte == kSoh) {
        return start_line();
    }
    switch (state_) {
    case State::BetweenLines:
        if (byte == kEot) {
            const std::size_t length = stray_ + 1;
            stray_ = 0;
            return Rejected{RejectReason::MissingSoh, length};
        }
        ++stray_;
        return std::nullopt;
    case State::InLine:
    case State::Overlong:
        ++line_length_;
        if (byte == kEot) {
            return end_line();
        }
        if (state_ == State::InLine) {
            if (content_.size() == kMaxLineLength) {
                // Stop buffering; the rest is only counted until the EOT.
                state_ = State::Overlong;
                content_.clear();
            } else {
                content_.push_back(byte);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<FrameEvent> FrameParser::finish()
{
    if (state_ != State::BetweenLines) {
        const std::size_t length = line_length_;
        state_ = State::BetweenLines;
        content_.clear();
        return Rejected{RejectReason::MissingEot, length};
    }
    if (stray_ > 0) {
        const std::size_t length = stray_;
        stray_ = 0;
        return Skipped{length};
    }
    return std::nullopt;
}

std::vector<FrameEvent> FrameParser::feed(std::string_view bytes)
{
    std::vector<FrameEvent> events;
    for (const char byte : bytes) {
        if (auto event = push(byte)) {
            events.push_back(std::move(*event));
        }
    }
    return events;
}

std::optional<FrameEvent> FrameParser::start_line()
{
    std::optional<FrameEvent> cut_short = finish();
    state_ = State::InLine;
    line_length_ = 1;
    return cut_short;
}

FrameEvent FrameParser::end_line()
{
    const State ended = state_;
    const std::size_t length = line_length_;
    state_ = State::BetweenLines;
    std::string content = std::move(content_);
    content_.clear();

    if (ended == State::Overlong) {
        return Rejected{RejectReason::TooLong, length};
    }
    const std::size_t tab = content.find(kTab);
    if (tab == std::string::npos) {
        return Rejected{RejectReason::MissingTab, length};
    }
    return Record{content.substr(0, tab), content.substr(tab + 1)};
}

}  // namespace devicesim
