#include "devicesim/src/answer_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace devicesim {
namespace {

// Keeps a mistyped count from asking for an absurd run.
constexpr std::size_t MaxRepeat = 1'000'000;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string Lowercase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

template <typename Number>
bool ParseNumber(std::string_view digits, Number &value) {
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return error == std::errc{} && end == digits.data() + digits.size() && !digits.empty();
}

[[noreturn]] void Fail(std::size_t position, std::string_view item, std::string_view why) {
    throw ScriptError("script item " + std::to_string(position) + " '" + std::string(item) + "': " + std::string(why));
}

Answer ParseWord(std::size_t position, std::string_view item, const std::string &word) {
    if (word == "ack") return AckAnswer;
    if (word == "nak") return NakAnswer;
    if (word == "stray") return {Answer::Kind::Byte, Stray};
    if (word == "silent") return {Answer::Kind::Silent, 0};
    if (word == "drop") return {Answer::Kind::Drop, 0};

    constexpr std::string_view BytePrefix = "byte:";
    if (word.starts_with(BytePrefix)) {
        unsigned value = 0;
        if (!ParseNumber(std::string_view(word).substr(BytePrefix.size()), value) || value > 0xFF)
            Fail(position, item, "byte value must be 0..255, written 0xHH or decimal");
        return {Answer::Kind::Byte, static_cast<std::uint8_t>(value)};
    }
    Fail(position, item, "unknown answer (expected ack, nak, stray, byte:0xHH, silent or drop)");
}

}  // namespace

std::string Answer::Name() const {
    switch (kind) {
    case Kind::Silent: return "silent";
    case Kind::Drop: return "drop";
    case Kind::Byte: break;
    }
    if (byte == LineAck) return "ACK";
    if (byte == LineNak) return "NAK";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", byte);
    return text;
}

AnswerScript AnswerScript::Parse(std::string_view text) {
    AnswerScript script;
    if (Trim(text).empty()) return script;
    std::size_t position = 0;
    while (true) {
        ++position;
        const std::size_t comma = text.find(',');
        const std::string_view item = Trim(text.substr(0, comma));
        if (item.empty()) Fail(position, item, "empty item");

        std::size_t count = 1;
        std::string_view word = item;
        if (const std::size_t star = item.find('*'); star != std::string_view::npos) {
            word = Trim(item.substr(0, star));
            if (!ParseNumber(Trim(item.substr(star + 1)), count) || count == 0 || count > MaxRepeat)
                Fail(position, item, "count after '*' must be 1.." + std::to_string(MaxRepeat));
        }
        script.runs_.push_back({ParseWord(position, item, Lowercase(word)), count});

        if (comma == std::string_view::npos) return script;
        text.remove_prefix(comma + 1);
    }
}

Answer AnswerScript::AnswerFor(std::size_t recordIndex) const {
    for (const Run &run : runs_) {
        if (recordIndex < run.count) return run.answer;
        recordIndex -= run.count;
    }
    return AckAnswer;
}

void AnswerScript::Append(const AnswerScript &later) {
    runs_.insert(runs_.end(), later.runs_.begin(), later.runs_.end());
}

}  // namespace devicesim
