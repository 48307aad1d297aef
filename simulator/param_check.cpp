#include "simulator/param_check.h"

#include <algorithm>
#include <string_view>

#include "simhost/link_speed.h"
#include "simulator/serial_device.h"
#include "simulator/text.h"

namespace {

std::string Quoted(const SimReadField &field) { return "'" + Excerpt(ShowMazovia(field.text)) + "'"; }

// What the person most likely wrote instead of a bare number.
std::string Hint(std::string_view text) {
    if (text.find(';') != std::string_view::npos) return " (the fields are separated by commas, not semicolons)";
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) return " (a blank before the number)";
    return "";
}

// Why the read did not fill the field whole; "" when it did.
std::string NotWhole(const SimReadField &field, int number) {
    std::string named = "field " + std::to_string(number);
    switch (field.fill) {
    case SimReadWhole: return "";
    case SimReadInPart:
        return named + " is " + Quoted(field) + ", of which the read took only the number " +
               std::to_string(field.number) + Hint(field.text);
    case SimReadNoNumber:
        return named + (field.text[0] == '\0' ? " is empty" : " is " + Quoted(field)) +
               ", no number: the read stored 0" + Hint(field.text);
    default: return named + " is not in the entry";
    }
}

}  // namespace

std::string ParamReadFault(const SimSettingsRead &read) {
    std::string entry = "[" + std::string(read.section) + "] " + read.key;
    int fields = std::min<int>(read.conversions, SimMaxReadFields);
    if (!read.found)
        return entry + " is not in the settings store: the read filled none of its " +
               std::to_string(read.conversions) + " fields";
    int inEntry = 0;
    while (inEntry < fields && read.field[inEntry].fill != SimReadMissing) ++inEntry;
    for (int i = 0; i < fields; ++i) {
        std::string fault = NotWhole(read.field[i], i + 1);
        if (fault.empty()) continue;
        if (inEntry < read.conversions) {
            std::string missing = inEntry + 1 == read.conversions
                                      ? "field " + std::to_string(read.conversions)
                                      : "fields " + std::to_string(inEntry + 1) + " to " + std::to_string(read.conversions);
            std::string has = "the entry has " + std::to_string(inEntry) + (inEntry == 1 ? " field" : " fields") +
                              " of " + std::to_string(read.conversions) + ", separated by commas";
            fault = i < inEntry ? fault + "; " + missing + " the read did not fill (" + has + ")"
                                : missing + " the read did not fill: " + has;
        }
        return entry + " " + fault;
    }
    const SimReadField &speed = read.field[SpeedParamField - 1];
    if (SpeedParamField <= fields && speed.conversion == 'd') {
        std::string refused = SpeedRefused(SpeedOfField(speed.number));
        if (!refused.empty())
            return entry + " field " + std::to_string(SpeedParamField) + " is " + Quoted(speed) + ": " + refused;
    }
    const SimReadField &port = read.field[SimPortParamField - 1];
    if (SimPortParamField <= fields && port.conversion == 's') {
        std::string refused = PortNameRefused(port.text);
        if (!refused.empty())
            return entry + " field " + std::to_string(SimPortParamField) + " is " +
                   (port.text[0] == '\0' ? std::string("empty") : Quoted(port)) + ": " + refused;
    }
    return "";
}
