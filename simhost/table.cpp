// The register table's side of a transfer: its records and the cursor that
// walks them, the table's state, and the services around the walk.
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/mazovia.h"
#include "simhost/state.h"

using namespace sim;

namespace {

uint32_t U(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct TableRecord {
    std::string description;
    std::string text;
};

constexpr int32_t CursorStarted = 0x43555253;  // the cursor's mark while a walk is on
constexpr unsigned char RecordFill = 0xE7;

std::vector<TableRecord> Records;
SimRecordSource Source;  // fetch null: the added records
std::map<std::pair<std::size_t, bool>, char *> Buffers;  // guarded record buffers by size and place, kept until unload
char *Buffer;
std::size_t BufferSize;
int32_t *TableState;
int32_t *TableStates[2];  // by where the blocks lie
void (*BoxHook)(void *);
void *BoxHookContext;
bool InBoxHook;

// The cursor's own bytes, which the host keeps in the caller's area: the
// mark, then the index of the next record.
int32_t CursorWord(const void *cursor, int at) {
    int32_t word;
    std::memcpy(&word, static_cast<const char *>(cursor) + at * 4, sizeof word);
    return word;
}

void SetCursorWord(void *cursor, int at, int32_t word) {
    std::memcpy(static_cast<char *>(cursor) + at * 4, &word, sizeof word);
}

// A buffer whose end is the NUL of the longest description, or the
// description itself when descriptions go without their NULs.
char *BufferForRecords() {
    std::size_t longest = Source.longestDescription;
    if (Source.fetch == nullptr)
        for (const TableRecord &record : Records) longest = std::max(longest, record.description.size());
    BufferSize = RecordDescriptionOffset + longest + (Script.unendedDescription ? 0 : 1);
    char *&buffer = Buffers[{BufferSize, BlocksStartAtGuard}];
    if (buffer == nullptr) buffer = static_cast<char *>(SimGuardedBlock(BufferSize));
    return buffer;
}

// The record of that index, from the source or the added records; false
// past the last.
bool FetchRecord(int32_t index, const char *&description, const char *&text) {
    if (Source.fetch != nullptr) return Source.fetch(Source.context, index, &description, &text);
    if (index < 0 || index >= static_cast<int32_t>(Records.size())) return false;
    description = Records[index].description.c_str();
    text = Records[index].text.c_str();
    return true;
}

}  // namespace

namespace sim {

void ResetTable() {
    Records.clear();
    Source = SimRecordSource{};
    Buffer = nullptr;
    BoxHook = nullptr;
    BoxHookContext = nullptr;
    int32_t *&placed = TableStates[BlocksStartAtGuard];
    if (placed == nullptr) placed = static_cast<int32_t *>(SimGuardedBlock(sizeof *TableState));
    TableState = placed;
    *TableState = 100;
}

void RunBoxHook() {
    if (BoxHook == nullptr || InBoxHook) return;
    InBoxHook = true;
    BoxHook(BoxHookContext);
    InBoxHook = false;
}

}  // namespace sim

SIMHOST_API void SimAddRecord(const char *description, const char *text) {
    Records.push_back({description, std::string(text).substr(0, RecordTextRoom)});
}

SIMHOST_API void SimSetRecordSource(const SimRecordSource *source) {
    Source = source != nullptr ? *source : SimRecordSource{};
}

SIMHOST_API char *SimRecordBuffer() { return Buffer; }

SIMHOST_API int32_t *SimTableState() { return TableState; }

SIMHOST_API void SimSetBoxHook(void (*hook)(void *context), void *context) {
    BoxHook = hook;
    BoxHookContext = context;
}

int32_t HOST_CALLEE_POPS Service52133(char *description) {
    // The description's room: to the record buffer's end when it lies there.
    char *last = nullptr;
    if (Buffer != nullptr && description >= Buffer && description < Buffer + BufferSize) last = Buffer + BufferSize;
    auto within = [&](const char *c) { return last == nullptr || c < last; };
    SimCall call = Call(52133, {U(description)});
    if (Recording()) {
        std::size_t length = 0;
        while (length < SimTextRoom - 1 && within(description + length) && description[length] != '\0') ++length;
        std::memcpy(call.text[0], description, length);
        call.text[0][length] = '\0';
    }
    char *end = description, *c = description;
    for (; within(c) && *c != '\0'; ++c) {
        *c = static_cast<char>(MazoviaCapitals[static_cast<unsigned char>(*c)]);
        if (*c != ' ') end = c + 1;
    }
    for (int32_t grown = 0; grown < Script.treatmentGrowth && within(end); ++grown) *end++ = 'G';
    if (within(end)) *end = '\0';
    if (Recording()) {
        std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(end - description), SimTextRoom - 1);
        std::memcpy(call.text[1], description, length);
        call.text[1][length] = '\0';
    }
    Publish(call);
    return 0;
}

int32_t HOST_CALLEE_POPS Service52229(int32_t a, int32_t b) {
    Publish(Call(52229, {static_cast<uint32_t>(a), static_cast<uint32_t>(b)}));
    return 0;
}

int32_t HOST_CALLEE_POPS Service52230() {
    Publish(Call(52230, {}));
    return 0;
}

int32_t HOST_CALLEE_POPS Service52278(void *cursor, void *descriptor, int32_t context, int32_t a, int32_t b,
                                      int32_t c) {
    Publish(Call(52278, {U(cursor), U(descriptor), static_cast<uint32_t>(context), static_cast<uint32_t>(a),
                         static_cast<uint32_t>(b), static_cast<uint32_t>(c)}));
    int32_t status = NextAnswer(52278, CursorGoesOn);
    if (status != CursorGoesOn) return Answered(52278, status);
    std::memset(cursor, Script.cursorFill, RecordCursorSize);
    SetCursorWord(cursor, 0, CursorStarted);
    SetCursorWord(cursor, 1, 0);
    Buffer = BufferForRecords();
    std::memset(Buffer, RecordFill, BufferSize);
    std::memcpy(SimRegisterDescriptor() + TableRecordBufferOffset, &Buffer, sizeof Buffer);
    return Answered(52278, CursorGoesOn);
}

int32_t HOST_CALLEE_POPS Service52279(void *cursor) {
    Publish(Call(52279, {U(cursor)}));
    int32_t queued = NextAnswer(52279, INT32_MIN);
    if (queued != INT32_MIN) return Answered(52279, queued);
    if (CursorWord(cursor, 0) != CursorStarted) return Answered(52279, 0);
    int32_t next = CursorWord(cursor, 1);
    const char *description, *text;
    if (next < 0 || !FetchRecord(next, description, text)) return Answered(52279, 0);
    std::size_t descriptionRoom = BufferSize - RecordDescriptionOffset - (Script.unendedDescription ? 0 : 1);
    std::size_t textLength = std::min(std::strlen(text), RecordTextRoom);
    std::size_t descriptionLength = std::min(std::strlen(description), descriptionRoom);
    std::memset(Buffer, RecordFill, BufferSize);
    std::memcpy(Buffer + RecordTextOffset, text, textLength);
    if (!Script.unendedRecordText) Buffer[RecordTextOffset + textLength] = '\0';
    std::memcpy(Buffer + RecordDescriptionOffset, description, descriptionLength);
    if (!Script.unendedDescription) Buffer[RecordDescriptionOffset + descriptionLength] = '\0';
    SetCursorWord(cursor, 1, next + 1);
    return Answered(52279, CursorGoesOn);
}

int32_t HOST_CALLEE_POPS Service52281(void *cursor) {
    Publish(Call(52281, {U(cursor)}));
    SetCursorWord(cursor, 0, 0);
    return 0;
}

int32_t HOST_CALLEE_POPS Service52363(int32_t index) {
    Publish(Call(52363, {static_cast<uint32_t>(index)}));
    return 0;
}

int16_t HOST_CALLEE_POPS Service52454(int16_t context) {
    Publish(Call(52454, {static_cast<uint32_t>(static_cast<int32_t>(context))}));
    return static_cast<int16_t>(NextAnswer(52454, Script.registerNumber));
}
