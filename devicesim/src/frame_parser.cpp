#include "devicesim/src/frame_parser.h"

namespace devicesim {

bool AwaitsAnswer(const FrameEvent &event) {
    if (const auto *rejected = std::get_if<Rejected>(&event)) return rejected->reason != RejectReason::MissingEot;
    return std::holds_alternative<Record>(event);
}

std::string_view Describe(RejectReason reason) {
    switch (reason) {
    case RejectReason::MissingSoh: return "EOT without SOH";
    case RejectReason::MissingTab: return "no TAB";
    case RejectReason::TooLong: return "longer than 4096 bytes";
    case RejectReason::MissingEot: return "no EOT";
    }
    return "malformed";
}

std::optional<FrameEvent> FrameParser::Push(char byte) {
    if (byte == LineSoh) return StartLine();
    switch (state_) {
    case State::BetweenLines:
        if (byte == LineEot) {
            const std::size_t length = stray_ + 1;
            stray_ = 0;
            return Rejected{RejectReason::MissingSoh, length};
        }
        ++stray_;
        return std::nullopt;
    case State::InLine:
    case State::Overlong:
        ++lineLength_;
        if (byte == LineEot) return EndLine();
        if (state_ == State::InLine) {
            if (content_.size() == MaxLineLength) {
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

std::optional<FrameEvent> FrameParser::Finish() {
    if (state_ != State::BetweenLines) {
        const std::size_t length = lineLength_;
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

std::vector<FrameEvent> FrameParser::Feed(std::string_view bytes) {
    std::vector<FrameEvent> events;
    for (const char byte : bytes)
        if (auto event = Push(byte)) events.push_back(std::move(*event));
    return events;
}

std::optional<FrameEvent> FrameParser::StartLine() {
    std::optional<FrameEvent> cutShort = Finish();
    state_ = State::InLine;
    lineLength_ = 1;
    return cutShort;
}

FrameEvent FrameParser::EndLine() {
    const State ended = state_;
    const std::size_t length = lineLength_;
    state_ = State::BetweenLines;
    std::string content = std::move(content_);
    content_.clear();

    if (ended == State::Overlong) return Rejected{RejectReason::TooLong, length};
    const std::size_t tab = content.find(LineTab);
    if (tab == std::string::npos) return Rejected{RejectReason::MissingTab, length};
    return Record{content.substr(0, tab), content.substr(tab + 1)};
}

}  // namespace devicesim
