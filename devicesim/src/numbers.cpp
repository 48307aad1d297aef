/*
 * Reads numbers from option text strictly and formats values for messages. Both readers check the
 * characters first, then convert, then compare with the range, so a malformed text and an
 * out-of-range one get different messages. Offending text is quoted through Shown, which keeps
 * control bytes and long input out of the message.
 */
#include "devicesim/src/numbers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

namespace devicesim {
namespace {

constexpr std::size_t ShownLength = 40;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string OutOfRange(std::string_view text, const std::string &low, const std::string &high) {
    return Shown(text) + " is out of range " + low + " to " + high;
}

}  // namespace

std::uint64_t WholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high) {
    // from_chars stops at the first character it cannot use and would read "12a" as 12, so the
    // whole text is checked beforehand.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit))
        throw NumberError("'" + Shown(text) + "' is not a whole number");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On overflow from_chars leaves value at 0, which would pass a range starting at 0; the error
    // code has to be tested too.
    if (error == std::errc::result_out_of_range || value < low || value > high)
        throw NumberError(OutOfRange(text, std::to_string(low), std::to_string(high)));
    return value;
}

double DecimalNumber(std::string_view text, double low, double high) {
    const std::size_t digits = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), IsDigit));
    const std::size_t points = static_cast<std::size_t>(std::count(text.begin(), text.end(), '.'));
    // Digits and points must account for the whole text: "0.5" gives 2 + 1 = 3 and passes, while
    // "1e3" gives 2 against 3 and is refused.
    if (digits == 0 || points > 1 || digits + points != text.size())
        throw NumberError("'" + Shown(text) + "' is not a number (write it as 2 or 0.5)");
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || value < low || value > high)
        throw NumberError(OutOfRange(text, AsWritten(low), AsWritten(high)));
    return value;
}

std::string AsWritten(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, error == std::errc() ? end : text);
}

std::string Shown(std::string_view text) {
    std::string result;
    for (const char c : text.substr(0, ShownLength)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    // The count is of the original bytes, before the cut and the escapes.
    if (text.size() > ShownLength) result += "... (" + std::to_string(text.size()) + " bytes)";
    return result;
}

}  // namespace devicesim
