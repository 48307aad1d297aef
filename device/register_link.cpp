#include "device/register_link.h"

#include <cstring>

#include "hostapi/host_calls.h"
#include "hostapi/settings.h"
#include "hostapi/text_format.h"

int32_t LinkRetainedValue;

int16_t OpenRegisterLink(int16_t registerNumber, RegisterLinkArea *area, LinkDescriptor *linkDescriptor) {
    RegisterLinkParams &p = area->params;
    // The section's name and at most six characters of a 16-bit number.
    char section[sizeof ParamSectionPrefix + 6];
    FormatText(section, sizeof section, ParamSection, static_cast<int32_t>(registerNumber));

    // Whatever the read answers, the fields it did not write keep their zeros.
    AccessSetting(SettingRead, section, ParamKey, ParamFormat, &p.field1, &p.field2, &p.field3, &p.field4, &p.field5,
                  &p.field6, area->readField7, &p.field8, &p.field9, &p.field10, &p.field11, &p.field12,
                  area->readField13, &p.field14);
    CopyText(p.field7, sizeof p.field7, area->readField7);
    CopyText(p.field13, sizeof p.field13, area->readField13);

    int32_t first = Host52373(p.field1, p.field6, static_cast<int32_t>(p.field8));
    // Hosts differ on which of the two takes the last 0: each gets it.
    int32_t second = Host52374(p.field1, p.field13, p.field1, 0, 0, &LinkRetainedValue, 0);
    Host52361(linkDescriptor, p.field2, p.field10, p.field11, first, second, 0);

    linkDescriptor->value = p.unstoredValue;
    static_assert(sizeof linkDescriptor->text == sizeof p.unstoredText);
    std::memcpy(linkDescriptor->text, p.unstoredText, sizeof p.unstoredText);
    return Host52355(linkDescriptor);
}
