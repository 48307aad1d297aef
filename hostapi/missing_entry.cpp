#include "hostapi/missing_entry.h"

#include <windows.h>

#include <cstring>

#include "hostapi/delay_calls.h"
#include "hostapi/host_binding_table.h"
#include "hostapi/host_calls.h"
#include "hostapi/mazovia.h"
#include "hostapi/module_state.h"
#include "hostapi/text_format.h"

namespace {

constexpr auto &MessageFormat = Mazovia<
    "W module \x02%s\x01\nbrak wpisu \x02%s\x01\nWywołano z wtyczki \x02%s\x01.\n\n"
    "Błąd ten można zignorować lecz dalsza praca\nprogramu w tych warunkach może być niebezpieczna.\n\n"
    "Konieczna jest aktualizacja programu!">;
static_assert(MessageFormat.size() == 188 + 1);
constexpr std::size_t MessageFixedChars = MessageFormat.size() - 1 - 3 * 2;
constexpr auto &UnknownModule = Mazovia<"<nieznany>">;
constexpr auto &HostBoxTitle = Mazovia<"Poważny błąd wtyczki">;
constexpr auto &WindowsBoxCaption = Mazovia<"POWAŻNY BŁĄD WTYCZKI">;

constexpr UINT WindowsBoxStyle = MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL;
constexpr int32_t ConvertedCodePage = 1, ConvertedKind = 3;

// The report's working buffers, all on its own frame, so that a report
// nested in another's box runs apart. The path: the lookup's limit and the
// NUL written behind it, in whole 32-bit words.
constexpr DWORD PathLimit = 300;
constexpr std::size_t PathRoom = (PathLimit + 1 + 3) / 4 * 4;
// An entry's number, or its name up to 103 characters (a longer one is cut);
// the title and the caption, fixed texts, get rooms of the same size.
constexpr std::size_t EntryRoom = 104, TitleRoom = EntryRoom, CaptionRoom = EntryRoom;
static_assert(PluginTitleSize <= TitleRoom && WindowsBoxCaption.size() <= CaptionRoom);
// The message: its fixed text, a five-digit ordinal and the title leave it
// 285 characters of the path, which is cut to what is left (below).
constexpr std::size_t MessageRoom = 508;

// The text's length, or limit when it is longer.
std::size_t LengthWithin(const char *text, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

void BlankHostValueMarkers(char *text) {
    for (; *text != '\0'; ++text)
        if (IsHostValueMarker(*text)) *text = ' ';
}

}  // namespace

int32_t ReportMissingHostEntry(uintptr_t entry, const char *modulePath) {
    char path[PathRoom];
    if (modulePath == nullptr) {
        // A path cut at the limit may come without its NUL.
        if (GetModuleFileNameA(nullptr, path, PathLimit) == 0) lstrcpyA(path, UnknownModule.data());
        path[PathLimit] = '\0';
        modulePath = path;
    }
    char entryText[EntryRoom];
    if (entry < 0x10000)
        FormatText(entryText, sizeof entryText, "%u", static_cast<unsigned>(entry));
    else
        CopyText(entryText, sizeof entryText, reinterpret_cast<const char *>(entry));
    char title[TitleRoom];
    CopyPluginTitle(title);

    // A path too long for the message is cut, so that the whole of the
    // warning after it is still shown.
    std::size_t pathRoom =
        MessageRoom - MessageFixedChars - LengthWithin(entryText, sizeof entryText) - LengthWithin(title, sizeof title);
    char cutPath[PathRoom];
    if (LengthWithin(modulePath, pathRoom) >= pathRoom) {
        CopyText(cutPath, pathRoom < sizeof cutPath ? pathRoom : sizeof cutPath, modulePath);
        modulePath = cutPath;
    }
    char text[MessageRoom];
    FormatText(text, sizeof text, MessageFormat.data(), modulePath, entryText, title);

    char caption[CaptionRoom];
    std::memcpy(caption, WindowsBoxCaption.data(), WindowsBoxCaption.size());
    BlankHostValueMarkers(text);

    // Reporting the conversion itself, the texts stay as they are: the
    // conversion's entry has no function yet.
    if (entry != 52158) {
        Host52158(text, text, ConvertedCodePage, ConvertedKind);
        Host52158(caption, caption, ConvertedCodePage, ConvertedKind);
    }

    if (entry != 52028) return Host52028(HostBoxTitle.data(), text, HostBoxStyleMissingEntry) == HostAnswerIgnore ? 1 : 0;

    // The host's own box is the missing entry: the system's box instead.
    int answer;
    do answer = MessageBoxAEntry(nullptr, text, caption, WindowsBoxStyle);
    while (answer == IDRETRY);
    return answer == IDIGNORE ? 1 : 0;
}

void PickNullStub(uintptr_t entry, void **slot) {
    int32_t arguments;
    if (entry < 0x10000) {
        uint32_t bytes = entry % 100;
        if (bytes == 99)
            arguments = 0;
        else if (bytes % 4 != 0)
            arguments = -1;
        else
            arguments = static_cast<int32_t>(bytes / 4);
    } else {
        const char *at = nullptr;
        for (const char *c = reinterpret_cast<const char *>(entry); *c != '\0'; ++c)
            if (*c == '@') at = c;
        if (at == nullptr || at[1] < '0' || at[1] > '9') {
            arguments = 0;
        } else {
            // A size cut down to whole arguments (7 bytes: one). A number
            // past a signed 32-bit value's range is no size, and finds none.
            int32_t bytes = 0;
            for (const char *digit = at + 1; *digit >= '0' && *digit <= '9'; ++digit) {
                int32_t value = *digit - '0';
                if (bytes > (INT32_MAX - value) / 10) {
                    bytes = -1;
                    break;
                }
                bytes = bytes * 10 + value;
            }
            arguments = bytes < 0 ? -1 : bytes / 4;
        }
    }
    // A size past the table's last stub, like one that is no size, finds none.
    *slot = arguments >= 0 && arguments < NullStubCount ? NullStubTable[arguments] : nullptr;
}

extern "C" void __stdcall RaiseEmptyHostEntry(uint32_t ordinal, void *returnAddress) {
    const ULONG_PTR parameters[] = {ordinal, reinterpret_cast<ULONG_PTR>(returnAddress)};
    RaiseException(EmptyHostEntryException, EXCEPTION_NONCONTINUABLE, 2, parameters);
    __builtin_unreachable();
}
