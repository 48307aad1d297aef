#include "device/send_goods_handler.h"

#include <cstring>

#include "device/register_link.h"
#include "hostapi/host_calls.h"
#include "hostapi/mazovia.h"
#include "hostapi/text_format.h"

namespace {

constexpr int32_t ReceiveTimeout = 90;

constexpr char BoxTitle[] = "uwaga";
constexpr auto &SendQuestion = Mazovia<"Czy wysłać opisy towarów do urządzenia zbiorczego?">;
constexpr auto &ContinueQuestion =
    Mazovia<"Nie otrzymano potwierdzenia ACK od urządzenia zbiorczego. Czy mimo to kontynuować">;

// A transfer that a failed send or a silent device stopped is told, with its
// reason and the number of records that went through.
constexpr auto &StoppedFormat =
    Mazovia<"Przerwano wysyłanie opisów towarów do urządzenia zbiorczego.\n%s\nWysłano opisów: %d">;
constexpr auto &LineNotSent = Mazovia<"Nie udało się wysłać wiersza.">;
constexpr auto &DeviceSilent = Mazovia<"Urządzenie nie odpowiedziało.">;
// The format, the longer reason and a 32-bit number with its sign.
constexpr std::size_t StoppedRoom = StoppedFormat.size() + LineNotSent.size() + 11;
static_assert(LineNotSent.size() >= DeviceSilent.size());

// Everything the transfer lends the host, on the transfer's own frame: the
// host keeps their addresses, and a box can call the handler again.
struct TransferRecords {
    RegisterLinkParams linkParams;
    LinkDescriptor linkDescriptor;
    RecordCursor cursor;
    char line[GoodsLineSize];
};

// Copies a text into the line up to its NUL or room bytes, whichever comes
// first, and answers where the copy ends. SOH and EOT inside either text, and
// a tab inside the description, would start or end a line or a field early on
// the device: they go as blanks. The text's own tabs go as they are: its
// fields are the device's.
char *CopyUnframed(char *to, const char *from, std::size_t room, bool tabFrames) {
    for (; room != 0 && *from != '\0'; --room, ++from, ++to)
        *to = *from == LineSoh || *from == LineEot || (tabFrames && *from == LineTab) ? ' ' : *from;
    return to;
}

// Frames the description and the text as 0x01 description 0x09 text 0x04
// into line, in one pass over each: the description takes the room it needs
// and the text what is left, so that the line fits its buffer whole and a cut
// falls on the text first; answers its length without the NUL. The text is
// read no further than its own room in the record buffer.
int32_t FormatGoodsLine(char *line, const char *description, const char *text) {
    line[0] = LineSoh;
    char *at = CopyUnframed(line + 1, description, GoodsLineTextRoom, true);
    std::size_t textRoom = GoodsLineTextRoom - static_cast<std::size_t>(at - (line + 1));
    if (textRoom > RecordTextRoom) textRoom = RecordTextRoom;
    *at++ = LineTab;
    at = CopyUnframed(at, text, textRoom, false);
    *at++ = LineEot;
    *at = '\0';
    return static_cast<int32_t>(at - line);
}

// How a transfer ended: the command goes on to the host's handler, or it
// ends there and the handler answers 1 (the user broke the transfer off, or
// the link did not open).
enum class TransferEnd { HandCommandOn, EndCommand };

// How a walk of the records ended, and how many lines it sent.
struct WalkEnd {
    TransferEnd end;
    const char *stopped;  // the reason a send or a silent device stopped it; null otherwise
    int32_t sent;
};

// Walks the records and sends one line each, up to the count in tableState
// (none when there is no tableState); the cursor is ended whichever way out.
WalkEnd SendRecords(TransferRecords &t, void *descriptor, int16_t context, const void *tableState) {
    WalkEnd walk{TransferEnd::HandCommandOn, nullptr, 0};
    int32_t status = Host52278(&t.cursor, descriptor, static_cast<int32_t>(context), 0, 1, 0);
    char *record;
    std::memcpy(&record, static_cast<unsigned char *>(descriptor) + TableRecordBufferOffset, sizeof record);
    char *description = record + RecordDescriptionOffset;
    const char *text = record + RecordTextOffset;

    int32_t &index = walk.sent;  // the record's, so the lines sent before it
    for (; status == CursorGoesOn; ++index) {
        int32_t count = 0;
        if (tableState != nullptr) std::memcpy(&count, tableState, sizeof count);
        if (index >= count) break;
        status = Host52279(&t.cursor);
        if (status != CursorGoesOn) break;

        // No more of the description can reach the line: a description
        // without its NUL is not walked past the buffer. Four bytes a
        // round, so that the bound is tested once in four and the walk
        // costs what it did without one (bench/README.md, 4a).
#pragma GCC unroll 4
        for (std::size_t i = 0; i < GoodsLineTextRoom; ++i) {
            if (description[i] == '\0') break;
            if (description[i] == '.') description[i] = ' ';
        }
        Host52133(description);
        int32_t length = FormatGoodsLine(t.line, description, text);
        Host52363(index);
        if (Host52359(t.line, length) != LinkDone) {
            walk.stopped = LineNotSent.data();
            break;
        }

        int32_t received = Host52357(ReceiveTimeout);
        if (received == NothingReceived) {
            walk.stopped = DeviceSilent.data();
            break;
        }
        if (received == LineAck) continue;
        int32_t answer = Host52028(BoxTitle, ContinueQuestion.data(), HostBoxStyleQuestion);
        if (answer == HostAnswerYes) continue;
        if (answer == HostAnswerNo) walk.end = TransferEnd::EndCommand;
        break;
    }
    Host52281(&t.cursor);
    return walk;
}

// Opens the register's link, sends the records over it and closes it; a
// transfer that a failed send or a silent device stopped is told after.
TransferEnd TransferGoods(void *descriptor, int16_t context, const void *tableState) {
    TransferRecords t;
    std::memset(&t.linkParams, 0, sizeof t.linkParams);
    std::memset(&t.linkDescriptor, 0, sizeof t.linkDescriptor);
    int16_t registerNumber = Host52454(context);
    if (OpenRegisterLink(registerNumber, &t.linkParams, &t.linkDescriptor) != LinkDone)
        return TransferEnd::EndCommand;
    Host52229(BeforeWalkFirstValue, BeforeWalkSecondValue);
    WalkEnd walk = SendRecords(t, descriptor, context, tableState);
    Host52230();
    Host52356();
    if (walk.stopped != nullptr) {
        char message[StoppedRoom];
        FormatText(message, sizeof message, StoppedFormat.data(), walk.stopped, walk.sent);
        Host52030(message);
    }
    return walk.end;
}

}  // namespace

TableHandler SavedHostHandler;

extern "C" int32_t HOST_CALLEE_POPS SendGoodsHandler(
    int32_t command, int16_t context, void *tableState, uint32_t a4, uint32_t a5, uint32_t a6,
    uint32_t a7, uint32_t a8, uint32_t a9, int16_t a10, uint32_t a11) {
    void *descriptor = Host52256(RegisterTable);
    if (command == SendGoodsCommand) {
        int32_t answer = Host52028(BoxTitle, SendQuestion.data(), HostBoxStyleQuestion);
        if (answer == HostAnswerNo) return 0;
        // Without the table's descriptor there is no record buffer to send
        // from: the transfer ends as one whose link does not open.
        if (answer == HostAnswerYes &&
            (descriptor == nullptr || TransferGoods(descriptor, context, tableState) == TransferEnd::EndCommand))
            return 1;
    }
    // No host handler saved: nothing to hand the command on to.
    if (SavedHostHandler == nullptr) return 0;
    return SavedHostHandler(command, context, tableState, a4, a5, a6, a7, a8, a9, a10, a11);
}
