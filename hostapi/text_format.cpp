#include "hostapi/text_format.h"

#include <cstdarg>
#include <cstdint>

namespace {

// Where the next byte goes, and how many more fit before the NUL.
struct Output {
    char *at;
    std::size_t left;
};

void Put(Output &out, char byte) {
    if (out.left == 0) return;
    *out.at++ = byte;
    --out.left;
}

// The text up to its NUL, or up to limit bytes when limit is not negative;
// not read past what fits.
void PutText(Output &out, const char *text, int limit) {
    for (; out.left != 0 && *text != '\0' && limit != 0; ++text, --limit) Put(out, *text);
}

void PutDecimal(Output &out, uint32_t magnitude, bool negative) {
    // Ten digits hold the largest 32-bit value, 4294967295. They are gathered lowest first, 120 as
    // 0, 2, 1, and put out backwards.
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) Put(out, '-');
    while (count > 0) Put(out, digits[--count]);
}

}  // namespace

std::size_t FormatText(char *buffer, std::size_t room, const char *format, ...) {
    va_list values;
    va_start(values, format);
    Output out{buffer, room - 1};
    for (const char *at = format; *at != '\0'; ++at) {
        if (at[0] != '%') {
            Put(out, at[0]);
        } else if (at[1] == 's') {
            PutText(out, va_arg(values, const char *), -1);
            at += 1;
        } else if (at[1] == '.' && at[2] == '*' && at[3] == 's') {
            // A negative precision counts as none, as in printf.
            int limit = va_arg(values, int);
            PutText(out, va_arg(values, const char *), limit);
            at += 3;
        } else if (at[1] == 'd') {
            int32_t value = va_arg(values, int32_t);
            // Negating as unsigned keeps the lowest value defined: the magnitude of -2147483648
            // fits uint32_t but not int32_t.
            PutDecimal(out, value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value), value < 0);
            at += 1;
        } else if (at[1] == 'u') {
            PutDecimal(out, va_arg(values, uint32_t), false);
            at += 1;
        } else if (at[1] == '%') {
            Put(out, '%');
            at += 1;
        } else {
            Put(out, '%');
        }
    }
    va_end(values);
    *out.at = '\0';
    return static_cast<std::size_t>(out.at - buffer);
}

std::size_t CopyText(char *buffer, std::size_t room, const char *text) {
    Output out{buffer, room - 1};
    PutText(out, text, -1);
    *out.at = '\0';
    return static_cast<std::size_t>(out.at - buffer);
}
