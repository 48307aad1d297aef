// The host's services that the plug-in's attach and settings use.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "simhost/state.h"

using namespace sim;

namespace {

uint32_t U(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// "Nov 22 2006" as 20061122; 0 for a text of another form.
uint32_t DateCode(const char *date) {
    static const char Months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // Room for the three characters that %3s takes at most, and their NUL.
    char month[4] = {};
    unsigned day = 0, year = 0;
    if (std::sscanf(date, "%3s %u %u", month, &day, &year) != 3) return 0;
    const char *found = std::strstr(Months, month);
    // Names start at multiples of three. "Nov" is found at 30, giving month 30 / 3 + 1 = 11, while
    // "anF" is found at 1 and refused.
    if (found == nullptr || (found - Months) % 3 != 0) return 0;
    // Year, month and day stand in falling weight, so comparing two codes as numbers compares the
    // dates.
    return year * 10000 + static_cast<uint32_t>((found - Months) / 3 + 1) * 100 + day;
}

// Whether f starts one of the conversions the store knows, "%d" or "%s".
bool IsConversion(const char *f) { return f[0] == '%' && (f[1] == 'd' || f[1] == 's'); }

// The latest read's record (SimLatestRead).
SimSettingsRead LatestRead;

void CopyText(char *to, std::size_t room, std::string_view text) {
    std::size_t length = std::min(text.size(), room - 1);
    std::memcpy(to, text.data(), length);
    to[length] = '\0';
}

// A read begins its record: every conversion of the format not filled, as
// when the entry is not in the store.
void BeginRead(const char *section, const char *key, const char *format, bool found) {
    LatestRead = SimSettingsRead{};
    LatestRead.read = true;
    LatestRead.found = found;
    CopyText(LatestRead.section, sizeof LatestRead.section, section != nullptr ? section : "");
    CopyText(LatestRead.key, sizeof LatestRead.key, key != nullptr ? key : "");
    for (const char *f = format; *f != '\0'; ++f)
        if (IsConversion(f)) {
            if (LatestRead.conversions < SimMaxReadFields) LatestRead.field[LatestRead.conversions].conversion = f[1];
            ++LatestRead.conversions;
            ++f;
        }
}

// How much of a field's text a "%d" took: all of it is an optional sign and
// digits; strtol also skips blanks before the number and stops at the first
// byte after it, and makes 0 of a text without one.
int32_t NumberFill(std::string_view field, const char *taken) {
    if (taken == field.data()) return SimReadNoNumber;
    std::size_t digits = field[0] == '-' || field[0] == '+' ? 1 : 0;
    bool whole = field.size() > digits && field.find_first_not_of("0123456789", digits) == std::string_view::npos;
    return whole ? SimReadWhole : SimReadInPart;
}

// Reads a comma-separated entry into the destinations of the format's
// conversions: 16 bits through each "%d", the field's text through each
// "%s", whole, as the store holds it, byte by byte from its first, then its
// NUL: the store is given no room. Destinations past the entry's last field
// keep what they held. Each conversion's field, and how much of it the read
// took, goes into the read's record.
void ReadEntry(std::string_view entry, const char *format, va_list values) {
    std::size_t at = 0;
    int n = 0;
    for (const char *f = format; *f != '\0'; ++f) {
        if (!IsConversion(f)) continue;
        if (at > entry.size()) break;
        SimReadField *seen = n < SimMaxReadFields ? &LatestRead.field[n] : nullptr;
        ++n;
        std::size_t end = entry.find(',', at);
        if (end == std::string_view::npos) end = entry.size();
        std::string_view field = entry.substr(at, end - at);
        if (seen != nullptr) CopyText(seen->text, sizeof seen->text, field);
        if (*++f == 'd') {
            // The number ends at the field's comma, or at the entry's NUL.
            char *taken;
            auto number = static_cast<int16_t>(std::strtol(entry.data() + at, &taken, 10));
            *va_arg(values, int16_t *) = number;
            if (seen != nullptr) {
                seen->number = number;
                seen->fill = NumberFill(field, taken);
            }
        } else {
            char *to = va_arg(values, char *);
            for (std::size_t i = at; i < end; ++i) *to++ = entry[i];
            *to = '\0';
            if (seen != nullptr) seen->fill = SimReadWhole;
        }
        at = end + 1;
    }
}

// A write's text, of whatever length the values give.
std::string WrittenEntry(const char *format, va_list values) {
    va_list measured;
    va_copy(measured, values);
    int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, values);
    return text;
}

}  // namespace

namespace sim {

void ResetSettingsRead() { LatestRead = SimSettingsRead{}; }

}  // namespace sim

SIMHOST_API const SimSettingsRead *SimLatestRead() { return &LatestRead; }

SIMHOST_API intptr_t HOST_CALLER_POPS SimHostQuery(int32_t request, intptr_t argument) {
    SimCall call = Call(SimQueryCall, {static_cast<uint32_t>(request), static_cast<uint32_t>(argument)});
    // Only this request's argument is a text; for another request it is a plain number and must
    // not be followed.
    if (request == HostQueryReplacement) SetText(call, 0, reinterpret_cast<const char *>(argument));
    Publish(call);
    if (request == HostQueryCapabilities) return Script.capabilityFlags;
    if (request == HostQueryReplacement) return SystemReplacement(reinterpret_cast<const char *>(argument));
    return 0;
}

SIMHOST_API int32_t HOST_CALLEE_POPS SimHostTableHandler(
    int32_t command, int16_t context, void *tableState, uint32_t a4, uint32_t a5, uint32_t a6,
    uint32_t a7, uint32_t a8, uint32_t a9, int16_t a10, uint32_t a11) {
    Publish(Call(SimHostHandlerCall, {static_cast<uint32_t>(command), static_cast<uint32_t>(context),
                                      U(tableState), a4, a5, a6, a7, a8, a9,
                                      static_cast<uint32_t>(a10), a11}));
    return Script.hostHandlerResult;
}

uint32_t HOST_CALLEE_POPS Service52006(const char *date) {
    SimCall call = Call(52006, {U(date)});
    SetText(call, 0, date);
    Publish(call);
    // Null selects the scripted build date, so a scenario can make the host older or newer than
    // the plug-in accepts.
    return DateCode(date != nullptr ? date : Script.buildDate);
}

// The value is read whether or not the script writes it, so the pointer must be valid. The
// script's write comes after the call is published, which keeps the found value in the log.
int32_t HOST_CALLER_POPS Service52023(int32_t code, int16_t *value, int32_t zero, const char *text) {
    // The fifth recorded value is the 16-bit value as the service found it.
    SimCall call = Call(52023, {static_cast<uint32_t>(code), U(value), static_cast<uint32_t>(zero), U(text),
                                static_cast<uint32_t>(static_cast<int32_t>(*value))});
    SetText(call, 0, text);
    Publish(call);
    if (Script.noticeWrites) *value = Script.noticeValue;
    return 0;
}

int16_t HOST_CALLEE_POPS Service52028(const char *title, const char *text, int32_t style) {
    SimCall call = Call(52028, {U(title), U(text), static_cast<uint32_t>(style)});
    SetText(call, 0, title);
    SetText(call, 1, text);
    Publish(call);
    // Runs before the answer is taken from the queue, so the hook can still queue the answer of
    // this very box.
    RunBoxHook();
    return static_cast<int16_t>(Answered(52028, NextAnswer(52028, Script.boxAnswer)));
}

int32_t HOST_CALLER_POPS Service52029(const char *caption, const char *format, int32_t style, ...) {
    va_list values;
    va_start(values, style);
    uint32_t v[4];
    // Four values are taken whatever the format says, so a caller must pass at least four after
    // style.
    for (uint32_t &value : v) value = va_arg(values, uint32_t);
    va_end(values);
    SimCall call = Call(52029, {U(caption), U(format), static_cast<uint32_t>(style), v[0], v[1], v[2], v[3]});
    SetText(call, 0, caption);
    SetText(call, 1, format);
    // The list was used up by the loop above and is started anew for the formatting, which is
    // skipped when nobody would see the text.
    if (Recording()) {
        va_start(values, style);
        std::vsnprintf(call.text[2], SimTextRoom, format, values);
        va_end(values);
    }
    Publish(call);
    return NextAnswer(52029, 1);
}

int32_t HOST_CALLEE_POPS Service52030(const char *text) {
    SimCall call = Call(52030, {U(text)});
    SetText(call, 0, text);
    Publish(call);
    return 0;
}

int16_t HOST_CALLER_POPS Service52224(int16_t mode, const char *section, const char *key, const char *format,
                                      va_list values) {
    SimCall call = Call(52224, {static_cast<uint32_t>(static_cast<uint16_t>(mode)), U(section), U(key), U(format),
                                U(values)});
    SetText(call, 0, section);
    SetText(call, 1, key);
    SetText(call, 2, format);
    va_list slots;
    va_copy(slots, values);
    if (mode == SettingWrite) {
        // A write's first value, as its slot holds it, is recorded sixth.
        call.args[call.argCount++] = va_arg(slots, uint32_t);
    } else if (mode == SettingRead) {
        // A read's destinations, one for each conversion, from the sixth on.
        for (const char *f = format; *f != '\0' && call.argCount < SimMaxArgs; ++f) {
            if (!IsConversion(f)) continue;
            call.args[call.argCount++] = va_arg(slots, uint32_t);
            ++f;
        }
    }
    va_end(slots);
    Publish(call);
    if (mode == SettingRead) {
        const char *entry = SimGetSetting(section, key);
        BeginRead(section, key, format, entry != nullptr);
        if (entry == nullptr) return static_cast<int16_t>(Answered(52224, 1));
        ReadEntry(entry, format, values);
        return static_cast<int16_t>(Answered(52224, Script.settingsReadFails ? 1 : 0));
    }
    if (mode == SettingWrite) {
        SimSetSetting(section, key, WrittenEntry(format, values).c_str());
        return static_cast<int16_t>(Answered(52224, 0));
    }
    return static_cast<int16_t>(Answered(52224, 1));
}

void *HOST_CALLEE_POPS Service52256(int32_t table) {
    Publish(Call(52256, {static_cast<uint32_t>(table)}));
    // The null answer is tested first and wins when the script sets both descriptor flags.
    if (table != RegisterTable || Script.noDescriptor) return nullptr;
    if (Script.unreadableDescriptor) {
        // The block ends where the guard page starts, so 16 bytes past its start is the first
        // address that faults. Being static, it is made once and serves later calls too.
        static void *unreadable = static_cast<unsigned char *>(SimGuardedBlock(16)) + 16;
        return unreadable;
    }
    return SimRegisterDescriptor();
}

// Stands for the host's other services, where a test needs one to exist.
extern "C" int32_t HOST_CALLEE_POPS Service20778() __asm__("_Service20778");
int32_t HOST_CALLEE_POPS Service20778() {
    // Takes no arguments, so the log entry holds the ordinal alone, and the answer repeats that
    // number for a test to recognise.
    Publish(Call(20778, {}));
    return 20778;
}
