#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace devicesim {

// A number as people write it on a command line: decimal digits and, where
// a fraction is allowed, one point. A sign, an exponent, hex, nan and inf
// are refused, and a leading 0 is no octal. The message says what is wrong
// with the text, for the caller to name its option.
class NumberError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A whole number from `low` to `high`. Throws NumberError.
std::uint64_t WholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high);

// A number, a fraction allowed, from `low` to `high`. Throws NumberError.
double DecimalNumber(std::string_view text, double low, double high);

// `value` as people write it: 0.01, 86400.
std::string AsWritten(double value);

// `text` fit to show in a message: control bytes as \xNN, a long text cut
// short.
std::string Shown(std::string_view text);

}  // namespace devicesim
