#include "devicesim/src/answer_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace devicesim {
namespace {

// Keeps a mistyped count from asking for an absurd run.
constexpr std::size_t kMaxRepeat = 1'000'000;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

std::string lowercase(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

template <typename Number>
bool parse_number(std::string_view digits, Number& value)
{
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return error == std::errc{} && end == digits.data() + digits.size() && !digits.empty();
}

[[noreturn]] void fail(std::size_t position, std::string_view item, std::string_view why)
{
    throw ScriptError("script item " + std::to_string(position) + " '" + std::string(item) + "': " +
                      std::string(why));
}

Answer parse_word(std::size_t position, std::string_view item, const std::string& word)
{
    if (word == "ack") return Answer::ack();
    if (word == "nak") return Answer::nak();
    if (word == "stray") return {Answer::Kind::Byte, kStray};
    if (word == "silent") return {Answer::Kind::Silent, 0};
    if (word == "drop") return {Answer::Kind::Drop, 0};

    constexpr std::string_view kBytePrefix = "byte:";
    if (word.starts_with(kBytePrefix)) {
        unsigned value = 0;
        if (!parse_number(std::string_view(word).substr(kBytePrefix.size()), value) || value > 0xFF) {
            fail(position, item, "byte value must be 0..255, written 0xHH or decimal");
        }
        return {Answer::Kind::Byte, static_cast<std::uint8_t>(value)};
    }
    fail(position, item, "unknown answer (expected ack, nak, stray, byte:0xHH, silent or drop)");
}

}  // namespace

std::string Answer::name() const
{
    switch (kind) {
    case Kind::Silent: return "silent";
    case Kind::Drop: return "drop";
    case Kind::Byte: break;
    }
    if (byte == kAck) return "ACK";
    if (byte == kNak) return "NAK";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", byte);
    return text;
}

AnswerScript AnswerScript::parse(std::string_view text)
{
    AnswerScript script;
    if (trim(text).empty()) {
        return script;
    }
    std::size_t position = 0;
    while (true) {
        ++position;
        const std::size_t comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        if (item.empty()) {
            fail(position, item, "empty item");
        }

        std::size_t count = 1;
        std::string_view word = item;
        if (const std::size_t star = item.find('*'); star != std::string_view::npos) {
            word = trim(item.substr(0, star));
            if (!parse_number(trim(item.substr(star + 1)), count) || count == 0 || count > kMaxRepeat) {
                fail(position, item, "count after '*' must be 1.." + std::to_string(kMaxRepeat));
            }
        }
        script.runs_.push_back({parse_word(position, item, lowercase(word)), count});

        if (comma == std::string_view::npos) {
            return script;
        }
        text.remove_prefix(comma + 1);
    }
}

Answer AnswerScript::answer_for(std::size_t record_index) const
{
    for (const Run& run : runs_) {
        if (record_index < run.count) {
            return run.answer;
        }
        record_index -= run.count;
    }
    return Answer::ack();
}

void AnswerScript::append(const AnswerScript& later)
{
    runs_.insert(runs_.end(), later.runs_.begin(), later.runs_.end());
}

}  // namespace devicesim
