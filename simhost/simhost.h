// The simulated host's control side: what the tests and the simulator program
// use to script the host's answers and read back every call the plug-in made.
// The services themselves are exported by ordinal only, as the host's are.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostapi/host_services.h"
#include "simhost/default_build_date.h"
#include "simhost/probe_seen_layout.h"

#ifdef SIMHOST_BUILD
#define SIMHOST_API extern "C" __declspec(dllexport)
#else
#define SIMHOST_API extern "C" __declspec(dllimport)
#endif

// The pseudo-ordinal under which calls of the host's query are recorded.
inline constexpr int32_t SimQueryCall = 0;
// The pseudo-ordinal under which calls of the host's own table handler are recorded.
inline constexpr int32_t SimHostHandlerCall = 1;
// The pseudo-ordinal of the host's replacement of MessageBoxA (owner, text,
// caption, style; texts 0 and 1), which answers its queue, else IDOK.
inline constexpr int32_t SimMessageBoxCall = 2;
// What the host's exports by name answer (system.cpp): GetCurrentProcessId,
// which KERNEL32 has too, and HostSuppliedFunction, which it lacks.
inline constexpr uint32_t SimHostsGetCurrentProcessId = 0x5EC0DE01;
inline constexpr uint32_t SimHostSuppliedResult = 0x5EC0DE02;

// Enough for a settings read's five arguments and its fourteen destinations.
inline constexpr int SimMaxArgs = 20;
inline constexpr int SimMaxTexts = 3;
inline constexpr std::size_t SimTextRoom = 512;

// One call into the host: its arguments as they came, and copies of the texts
// it was given (or, for formatting services, the text it composed).
struct SimCall {
    int32_t ordinal;
    int32_t argCount;
    uint32_t args[SimMaxArgs];
    char text[SimMaxTexts][SimTextRoom];
};

// The host's answers. SimReset puts back a host that fits the plug-in.
struct SimHostScript {
    intptr_t capabilityFlags;       // answer to query request 1
    char buildDate[16];             // the host's own build date, "Mon DD YYYY"
    bool noDescriptor;              // 52256 answers null
    bool unreadableDescriptor;      // 52256 answers an address that cannot be read
    int32_t hostHandlerResult;      // what the host's own table handler answers
    int16_t boxAnswer;              // 52028's answer once its queue is empty
    bool noticeWrites;              // 52023 writes noticeValue into the value
    int16_t noticeValue;
    bool settingsReadFails;         // 52224 reads as usual, then answers 1
    bool recordCalls;               // keep the call log and the lines' bytes (on at reset; off for long runs)
    bool replacesMessageBox;        // query request 2 answers a MessageBoxA of the host's
    int16_t registerNumber;         // 52454's answer (1 at reset)
    // A host whose record buffer holds texts without their NULs: 52279
    // writes the text at RecordTextOffset and leaves the rest of its room
    // filled, and the description runs on to the buffer's end.
    bool unendedRecordText;
    bool unendedDescription;
    // A host whose services grow the texts they change in place: 52133 adds
    // this many letters 'G' behind the treated description, up to the record
    // buffer's end (with no NUL when they reach it); 52158 adds them behind
    // the text it converted, then its NUL.
    int32_t treatmentGrowth;
    int32_t conversionGrowth;
    unsigned char cursorFill;       // 52278 fills the cursor's bytes beside its own two words (0xC5 at reset)
};

SIMHOST_API void SimReset();
SIMHOST_API SimHostScript *SimScript();

// Answers that one service gives, one per call, before it falls back to its
// scripted default.
SIMHOST_API void SimQueueAnswer(int32_t ordinal, int32_t answer);

// The call log, while the script keeps one.
SIMHOST_API int SimCallCount();
SIMHOST_API const SimCall *SimCallAt(int index);
SIMHOST_API void SimClearCalls();
// Runs observe(context, call) for every call as it happens, whether or not
// the log is kept: once the call's arguments and texts are in, before the
// service acts (a box before it answers, a link service before the device
// is asked). A box's observer may queue the box's answer. Null: none.
SIMHOST_API void SimSetCallObserver(void (*observe)(void *context, const SimCall *call), void *context);
// Runs answered(context, ordinal, answer) as a service answers, after it
// acted: the box 52028, the settings store 52224, the link's 52355, 52359
// and 52357, the cursor's 52278 and 52279, a queued answer as well as its
// own. Null: none.
SIMHOST_API void SimSetAnswerObserver(void (*answered)(void *context, int32_t ordinal, int32_t answer),
                                      void *context);

// The host's query callback, to pass to PluginEntry.
SIMHOST_API intptr_t HOST_CALLER_POPS SimHostQuery(int32_t request, intptr_t argument);
// The host's own handler of the register table, as it stands at reset.
SIMHOST_API int32_t HOST_CALLEE_POPS SimHostTableHandler(
    int32_t command, int16_t context, void *tableState, uint32_t, uint32_t, uint32_t,
    uint32_t, uint32_t, uint32_t, int16_t, uint32_t);
// The register table's descriptor (also while 52256 answers null); at reset
// it holds RegisterTableVersion and SimHostTableHandler, its other bytes a
// pattern.
SIMHOST_API unsigned char *SimRegisterDescriptor();
inline constexpr std::size_t SimDescriptorSize = 112;

// The settings store: entries by section and key, in the host's text form,
// of any length. 52224 records a read's destinations after its five
// arguments, one for each conversion of the format, and copies each field's
// text whole into its "%s" destination, from its first byte on; a write
// stores the whole text that its values make.
SIMHOST_API void SimSetSetting(const char *section, const char *key, const char *text);
SIMHOST_API const char *SimGetSetting(const char *section, const char *key);

// What the latest read of the store (52224 in mode 1) filled, conversion by
// conversion of its format, from the first: the field of the entry that it
// read, and how much of it. A "%d" fills whole only from a field that is a
// number and nothing else (digits, a sign before them); from one with more
// (a blank before the number, another separator after it) it still stores
// the number it found, from one without a number 0. A "%s" takes its field
// whole. Past the entry's last field, or with no entry, nothing is filled.
// Cleared at reset; a write leaves it.
enum SimReadFill : int32_t {
    SimReadMissing = 0,  // not filled: the destination kept what it held
    SimReadWhole,
    SimReadInPart,       // a number from part of the field
    SimReadNoNumber,     // 0 stored from a field without a number
};
inline constexpr int SimMaxReadFields = 16;
struct SimReadField {
    char conversion;            // 'd' or 's'
    int32_t fill;               // SimReadFill
    int16_t number;             // what a "%d" stored
    char text[SimTextRoom];     // the field as the entry holds it (cut to the room)
};
struct SimSettingsRead {
    bool read;                  // a read was made since reset
    bool found;                 // the entry is in the store
    char section[SimTextRoom], key[SimTextRoom];
    int32_t conversions;        // the format's; the first SimMaxReadFields are recorded
    SimReadField field[SimMaxReadFields];
};
SIMHOST_API const SimSettingsRead *SimLatestRead();

// Memory of size bytes between two pages the process may not touch: it
// ends right at the one behind it, so that a read or write past its end
// faults at once, or (SimPlaceBlocksAtGuardBefore) starts right after the
// one before it, so that one before its start does. Lasts until unload.
SIMHOST_API void *SimGuardedBlock(std::size_t size);
// Where the blocks made from now on lie, at the guard before them (true) or
// behind them (false, as at load); the host's own blocks (the table's
// descriptor and state, the record buffers) are the ones of that place from
// the next SimReset on. Not undone by SimReset.
SIMHOST_API void SimPlaceBlocksAtGuardBefore(bool atGuardBefore);

// What the register probes saw on entry (ordinals 20001, callee removes 8
// bytes, and 20002, caller removes them): every general register, the stack
// pointer, the return address and the two arguments.
struct SimProbeSeen {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp;
    uint32_t returnAddress, arg1, arg2;
};
static_assert(offsetof(SimProbeSeen, eax) == SIM_PROBE_SEEN_EAX);
static_assert(offsetof(SimProbeSeen, ebx) == SIM_PROBE_SEEN_EBX);
static_assert(offsetof(SimProbeSeen, ecx) == SIM_PROBE_SEEN_ECX);
static_assert(offsetof(SimProbeSeen, edx) == SIM_PROBE_SEEN_EDX);
static_assert(offsetof(SimProbeSeen, esi) == SIM_PROBE_SEEN_ESI);
static_assert(offsetof(SimProbeSeen, edi) == SIM_PROBE_SEEN_EDI);
static_assert(offsetof(SimProbeSeen, ebp) == SIM_PROBE_SEEN_EBP);
static_assert(offsetof(SimProbeSeen, esp) == SIM_PROBE_SEEN_ESP);
static_assert(offsetof(SimProbeSeen, returnAddress) == SIM_PROBE_SEEN_RETURN_ADDRESS);
static_assert(offsetof(SimProbeSeen, arg1) == SIM_PROBE_SEEN_ARG1);
static_assert(offsetof(SimProbeSeen, arg2) == SIM_PROBE_SEEN_ARG2);
static_assert(sizeof(SimProbeSeen) == SIM_PROBE_SEEN_BYTES);
SIMHOST_API SimProbeSeen *SimProbe();

// The collective device at the far end of the host's link (services 52355
// open, 52359 send, 52357 receive, 52356 close). The link services call it;
// with none set they use the host's own scripted device. A program may set
// its own, for example one that talks to a real socket.
struct SimDevice {
    void *context;
    bool (*open)(void *context, const unsigned char *linkDescriptor);  // false: the link does not open
    bool (*send)(void *context, const char *bytes, int32_t length);    // false: the send failed
    int32_t (*receive)(void *context, int32_t timeout);                // the byte, or -1 for none in time
    void (*close)(void *context);
};
SIMHOST_API void SimSetDevice(const SimDevice *device);  // null: the scripted device again
// The link services: 52355 asks the device to open (0 when it did, else 1)
// and records the descriptor's 16 bits and its text that the plug-in
// writes (LinkValueOffset, LinkTextOffset); 52359 counts every line it is given, keeps its exact bytes while the
// log is kept, and answers 0 when the device took them, 1 otherwise or
// while the link is closed; 52357
// answers the device's byte, -1 while the link is closed; 52356 closes. A
// queued answer of 52355, 52359 or 52357 stands in for the device's, which
// is then not asked. The scripted device opens, takes every line and
// answers each with ACK, so queue 52357 for a NAK, a stray byte or -1.
SIMHOST_API int SimSentLineCount();
SIMHOST_API const char *SimSentLine(int index, int32_t *length);  // its bytes; null past the last kept
SIMHOST_API void SimClearSentLines();  // forgets the lines kept so far
// 52373 and 52374 answer these, or their queued answers; 52374 records after its arguments the value
// it found behind its sixth and leaves it one higher. 52361 records after
// its arguments how many of the descriptor's bytes it found non-zero, then
// fills the whole descriptor with a pattern, 0x4848 at LinkValueOffset and
// a text at LinkTextOffset. The full host declares 52374 with seven arguments and 52361
// with six; the variant zero52361 declares 52374 with six and 52361 with
// seven, the trailing 0 of the pair its seventh.
inline constexpr int32_t SimFirstLinkValue = 0x73000073;
inline constexpr int32_t SimSecondLinkValue = 0x74000074;
// What the link services were given for the latest link, as this host reads
// the register's fields: the port that 52374's text names (field 13, "COM1")
// and the speed in baud that 52361's second argument gives (field 2, 9600,
// read as link_speed.h says). A device that opens a serial port takes them
// at open. Empty and 0 at reset.
// The Param field whose text 52374 receives, which this host reads as the port.
inline constexpr int SimPortParamField = 13;
struct SimLinkRequest {
    char port[SimTextRoom];
    int32_t speed;
};
SIMHOST_API const SimLinkRequest *SimRequestedLink();

// The register table's records, which the cursor walks: 52278 starts it (its
// answer 1, or the queued one) and writes the record buffer's address into
// the descriptor (TableRecordBufferOffset); each 52279 copies the next record
// there, the text with its NUL (at most RecordTextRoom characters kept) and
// the description with its NUL, and answers 1, or 0 past the last.
// The buffer ends at a guard page right behind the longest description
// (and its NUL, unless the script leaves the descriptions unended).
// A queued answer of 52279 is answered as it is, and nothing is copied.
// 52133 turns the description's small letters into capitals, in place:
// ASCII and the Polish letters of the Mazovia code page; it drops the
// blanks at its end. In the record buffer it reads no further than the
// buffer's end.
SIMHOST_API void SimAddRecord(const char *description, const char *text);
// A table whose records a program fetches one by one as the cursor walks,
// in place of those that SimAddRecord added, so that a long table need not
// be held: fetch(context, index, &description, &text) sets the record's two
// texts (valid until the next fetch) and answers false past the last. The
// cursor walks from index 0 up, one at a time; each walk starts again at 0.
// longestDescription sizes the record buffer. Null: the added records.
struct SimRecordSource {
    void *context;
    std::size_t longestDescription;
    bool (*fetch)(void *context, int32_t index, const char **description, const char **text);
};
SIMHOST_API void SimSetRecordSource(const SimRecordSource *source);
SIMHOST_API char *SimRecordBuffer();  // of the latest walk; null before one
// The table's state as the host hands it to the table handler: its first
// member, the most records one transfer sends (100 at reset), ends at a
// guard page.
SIMHOST_API int32_t *SimTableState();

// Runs hook(context) inside every message box of 52028 before it answers,
// as a host that calls back into the plug-in while its box is open; not
// again inside itself. Null: none (as at reset).
SIMHOST_API void SimSetBoxHook(void (*hook)(void *context), void *context);
