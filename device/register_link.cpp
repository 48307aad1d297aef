#include "device/register_link.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "hostapi/host_calls.h"
#include "hostapi/settings.h"
#include "hostapi/text_format.h"

int32_t LinkRetainedValue;

namespace {

constexpr std::size_t PageSize = 4096;
// More than the longest entry that the settings files of the simulated host
// give, 65,536 bytes; the host's own limit is not known.
constexpr std::size_t StoredTextRoom = 64 * 1024;

// A text's room, then the page where the host's copy of a longer text
// stops, before it reaches anything else.
struct alignas(PageSize) GuardedTextRoom {
    char text[StoredTextRoom];
    char guard[PageSize];
};
static_assert(sizeof(GuardedTextRoom) == StoredTextRoom + PageSize);

// Field 7's first: a field 7 that runs past its room never reaches field
// 13's.
struct StoredTextRooms {
    GuardedTextRoom field7;
    GuardedTextRoom field13;
};

// In the zero-filled end of .data (plugin/kvx_manager.ld), which costs the
// file nothing. Only the read writes them, and no box of the plug-in's can
// be open while it runs.
__attribute__((section(".bss$StoredTextRooms"))) StoredTextRooms StoredTexts;

// Once set, the guards stay until the image is unloaded.
bool StoredTextGuardsSet;

bool SetGuard(GuardedTextRoom &room) {
    DWORD before;
    return VirtualProtect(room.guard, sizeof room.guard, PAGE_NOACCESS, &before) != 0;
}

bool SetStoredTextGuards() {
    if (!StoredTextGuardsSet) StoredTextGuardsSet = SetGuard(StoredTexts.field7) && SetGuard(StoredTexts.field13);
    return StoredTextGuardsSet;
}

// Empty rooms before the read, for the fields that it does not reach, and
// after it, so that what one read left is never taken for another's texts
// (a later transfer's, or one nested in a box of the host's).
void EmptyStoredTexts() { StoredTexts.field7.text[0] = StoredTexts.field13.text[0] = '\0'; }

}  // namespace

int16_t OpenRegisterLink(int16_t registerNumber, RegisterLinkParams *params, LinkDescriptor *linkDescriptor) {
    RegisterLinkParams &p = *params;
    // The section's name and at most six characters of a 16-bit number.
    char section[sizeof ParamSectionPrefix + 6];
    FormatText(section, sizeof section, ParamSection, static_cast<int32_t>(registerNumber));

    // Whatever the read answers, the fields it did not write keep their zeros.
    if (SetStoredTextGuards()) {
        EmptyStoredTexts();
        AccessSetting(SettingRead, section, ParamKey, ParamFormat, &p.field1, &p.field2, &p.field3, &p.field4,
                      &p.field5, &p.field6, StoredTexts.field7.text, &p.field8, &p.field9, &p.field10, &p.field11,
                      &p.field12, StoredTexts.field13.text, &p.field14);
        CopyText(p.field7, sizeof p.field7, StoredTexts.field7.text);
        CopyText(p.field13, sizeof p.field13, StoredTexts.field13.text);
        EmptyStoredTexts();
    }

    int32_t first = Host52373(p.field1, p.field6, static_cast<int32_t>(p.field8));
    // Hosts differ on which of the two takes the last 0: each gets it.
    int32_t second = Host52374(p.field1, p.field13, p.field1, 0, 0, &LinkRetainedValue, 0);
    Host52361(linkDescriptor, p.field2, p.field10, p.field11, first, second, 0);

    linkDescriptor->value = p.unstoredValue;
    static_assert(sizeof linkDescriptor->text == sizeof p.unstoredText);
    std::memcpy(linkDescriptor->text, p.unstoredText, sizeof p.unstoredText);
    return Host52355(linkDescriptor);
}
