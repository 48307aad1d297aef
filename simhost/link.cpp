// The host's link to the collective device: preparing a link descriptor,
// opening and closing the link, sending lines and receiving bytes, against
// the device that SimSetDevice set or the host's own scripted one.
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "simhost/link_speed.h"
#include "simhost/state.h"

using namespace sim;

namespace {

// A pointer cannot be static_cast to an integer, hence the step through uintptr_t. On this 32-bit
// target no bits are lost.
uint32_t U(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
// Extends the sign before the value becomes unsigned, so -1 is logged as 0xFFFFFFFF and not as
// 0x0000FFFF.
uint32_t Widened(int16_t value) { return static_cast<uint32_t>(static_cast<int32_t>(value)); }

// FillLinkDescriptor leaves this value and the text below in the descriptor. If Service52355 still
// records them, the plug-in has not put its own there.
constexpr int16_t FilledLinkValue = 0x4848;
constexpr char FilledLinkText[] = "prepared by the host";

bool ScriptedOpen(void *, const unsigned char *) { return true; }
bool ScriptedSend(void *, const char *, int32_t) { return true; }
// Answers at once, whatever the timeout, and does not depend on a line having been sent.
int32_t ScriptedReceive(void *, int32_t) { return LineAck; }
void ScriptedClose(void *) {}

const SimDevice ScriptedDevice = {nullptr, ScriptedOpen, ScriptedSend, ScriptedReceive, ScriptedClose};

SimDevice Device = ScriptedDevice;
// Send and receive reach the device only while this is true. A queued answer of 52355 sets it too,
// without the device's open having run.
bool LinkOpen;
std::vector<std::string> SentLines;  // while the log is kept
// Counts on while no lines are kept; SimClearSentLines leaves it alone, so it can exceed the
// number of lines that SimSentLine can give.
int SentLineCount;
SimLinkRequest Requested;

}  // namespace

namespace sim {

// Forgets an open link without calling the device's close. A device that must release something
// needs Service52356 before the reset.
void ResetLink() {
    Device = ScriptedDevice;
    LinkOpen = false;
    SentLines.clear();
    SentLineCount = 0;
    Requested = SimLinkRequest{};
}

}  // namespace sim

// Copies the structure, so the caller's own may go away after the call; its context and functions
// must last as long as the device is set.
SIMHOST_API void SimSetDevice(const SimDevice *device) { Device = device != nullptr ? *device : ScriptedDevice; }

// Points at the live record: a later 52374 or 52361 changes what the caller sees through it.
SIMHOST_API const SimLinkRequest *SimRequestedLink() { return &Requested; }

SIMHOST_API int SimSentLineCount() { return SentLineCount; }

// The pointer leads into the kept line itself, so use it before another line is sent or the lines
// are cleared. A line may hold NUL bytes, which is why its length is given apart. An index out of
// range leaves length untouched.
SIMHOST_API const char *SimSentLine(int index, int32_t *length) {
    if (index < 0 || index >= static_cast<int>(SentLines.size())) return nullptr;
    if (length != nullptr) *length = static_cast<int32_t>(SentLines[index].size());
    return SentLines[index].data();
}

SIMHOST_API void SimClearSentLines() { SentLines.clear(); }

int32_t HOST_CALLEE_POPS Service52373(int16_t a, int16_t b, int32_t c) {
    Publish(Call(52373, {Widened(a), Widened(b), static_cast<uint32_t>(c)}));
    return NextAnswer(52373, SimFirstLinkValue);
}

namespace {

// 52374 and 52361 record their arguments, then what they found: 52374 the
// value behind retained (which it leaves one higher), 52361 how many of the
// descriptor's bytes were non-zero (before it fills them all).
int32_t SecondLinkValue(std::initializer_list<uint32_t> args, const char *text, int32_t *retained) {
    int32_t found = retained != nullptr ? *retained : 0;
    SimCall call = Call(52374, args);
    call.args[call.argCount++] = static_cast<uint32_t>(found);
    SetText(call, 0, text);
    Publish(call);
    std::snprintf(Requested.port, sizeof Requested.port, "%s", text != nullptr ? text : "");
    if (retained != nullptr) *retained = found + 1;
    return NextAnswer(52374, SimSecondLinkValue);
}

int32_t FillLinkDescriptor(std::initializer_list<uint32_t> args, void *link, int16_t speed) {
    auto *bytes = static_cast<unsigned char *>(link);
    uint32_t nonZero = 0;
    // Each comparison adds 0 or 1. The count must come before the fill below, which would
    // otherwise be what it measures.
    for (std::size_t i = 0; i < LinkDescriptorSize; ++i) nonZero += bytes[i] != 0;
    SimCall call = Call(52361, args);
    call.args[call.argCount++] = nonZero;
    Publish(call);
    // A speed above 65535 arrives cut to 16 bits: 115200 comes as 49664, which is -15872 in an
    // int16_t, and is read back as 115200.
    Requested.speed = SpeedOfField(speed);
    // The pattern runs from 0xD0 to 0xEF and starts over after 32 bytes, so none of it is zero.
    // The last byte is 0, so a text read from inside the descriptor ends there at the latest.
    for (std::size_t i = 0; i < LinkDescriptorSize - 1; ++i) bytes[i] = static_cast<unsigned char>(0xD0 + i % 32);
    bytes[LinkDescriptorSize - 1] = 0;
    // These two go in after the pattern, which would overwrite them. memcpy needs no alignment at
    // either offset, and the text's size includes its NUL.
    std::memcpy(bytes + LinkValueOffset, &FilledLinkValue, sizeof FilledLinkValue);
    std::memcpy(bytes + LinkTextOffset, FilledLinkText, sizeof FilledLinkText);
    return 0;
}

}  // namespace

// The two declarations of the pair that hosts differ on: the trailing 0 is
// 52374's seventh argument (the full host), or 52361's (SIMHOST_ZERO_TO_52361).
// A host of the other declaration defines the one of its own form under a
// name of its own and the export's symbol.
#ifdef SIMHOST_ZERO_TO_52361
extern "C" int32_t HOST_CALLEE_POPS SixArgumentService52374(int16_t a, char *text, int16_t b, int32_t c, int32_t d,
                                                            int32_t *retained) __asm__("_Service52374");
// The callee removes the arguments, so their number is part of the contract: a caller built for
// seven would find its stack pointer four bytes off after calling this form.
int32_t HOST_CALLEE_POPS SixArgumentService52374(int16_t a, char *text, int16_t b, int32_t c, int32_t d,
                                                 int32_t *retained) {
    return SecondLinkValue({Widened(a), U(text), Widened(b), static_cast<uint32_t>(c), static_cast<uint32_t>(d),
                            U(retained)},
                           text, retained);
}

// The speed is the second argument in both forms; the trailing f is only recorded.
int32_t HOST_CALLEE_POPS Service52361(void *link, int16_t a, int16_t b, int16_t c, int32_t d, int32_t e, int32_t f) {
    return FillLinkDescriptor({U(link), Widened(a), Widened(b), Widened(c), static_cast<uint32_t>(d),
                               static_cast<uint32_t>(e), static_cast<uint32_t>(f)},
                              link, a);
}
#else
int32_t HOST_CALLEE_POPS Service52374(int16_t a, char *text, int16_t b, int32_t c, int32_t d, int32_t *retained,
                                      int32_t e) {
    return SecondLinkValue({Widened(a), U(text), Widened(b), static_cast<uint32_t>(c), static_cast<uint32_t>(d),
                            U(retained), static_cast<uint32_t>(e)},
                           text, retained);
}

extern "C" int32_t HOST_CALLEE_POPS SixArgumentService52361(void *link, int16_t a, int16_t b, int16_t c, int32_t d,
                                                            int32_t e) __asm__("_Service52361");
int32_t HOST_CALLEE_POPS SixArgumentService52361(void *link, int16_t a, int16_t b, int16_t c, int32_t d, int32_t e) {
    return FillLinkDescriptor({U(link), Widened(a), Widened(b), Widened(c), static_cast<uint32_t>(d),
                               static_cast<uint32_t>(e)},
                              link, a);
}
#endif

int16_t HOST_CALLEE_POPS Service52355(void *link) {
    // The second recorded value is the descriptor's 16 bits that the plug-in writes.
    auto *bytes = static_cast<const unsigned char *>(link);
    int16_t value;
    std::memcpy(&value, bytes + LinkValueOffset, sizeof value);
    SimCall call = Call(52355, {U(link), Widened(value)});
    SetText(call, 0, reinterpret_cast<const char *>(bytes + LinkTextOffset));
    Publish(call);
    // INT32_MIN means that nothing was queued, so it cannot serve as a queued answer itself.
    int32_t queued = NextAnswer(52355, INT32_MIN);
    if (queued != INT32_MIN) {
        // A queued 0 opens the link for the later services, which then do call the device; another
        // value leaves it closed.
        LinkOpen = queued == 0;
        return static_cast<int16_t>(Answered(52355, queued));
    }
    LinkOpen = Device.open(Device.context, bytes);
    return static_cast<int16_t>(Answered(52355, LinkOpen ? LinkDone : 1));
}

int32_t HOST_CALLEE_POPS Service52356() {
    Publish(Call(52356, {}));
    // Only an open link reaches the device, so a second close in a row is recorded but not passed
    // on.
    if (LinkOpen) Device.close(Device.context);
    LinkOpen = false;
    return 0;
}

int16_t HOST_CALLEE_POPS Service52359(const char *bytes, int32_t length) {
    Publish(Call(52359, {U(bytes), static_cast<uint32_t>(length)}));
    // Counted before the outcome is known: a line that fails, or that is sent while the link is
    // closed, counts as well.
    ++SentLineCount;
    // A negative length keeps an empty line instead of forming a range that ends before it starts.
    if (Script.recordCalls) SentLines.emplace_back(bytes, bytes + (length > 0 ? length : 0));
    int32_t queued = NextAnswer(52359, INT32_MIN);
    if (queued != INT32_MIN) return static_cast<int16_t>(Answered(52359, queued));
    // The test of LinkOpen comes first, so a closed link answers 1 without the device being asked.
    return static_cast<int16_t>(Answered(52359, LinkOpen && Device.send(Device.context, bytes, length) ? LinkDone : 1));
}

int16_t HOST_CALLEE_POPS Service52357(int32_t timeout) {
    Publish(Call(52357, {static_cast<uint32_t>(timeout)}));
    int32_t queued = NextAnswer(52357, INT32_MIN);
    if (queued != INT32_MIN) return static_cast<int16_t>(Answered(52357, queued));
    // The cast to 16 bits keeps both a byte from 0 to 255 and the -1 of a timeout apart.
    return static_cast<int16_t>(Answered(52357, LinkOpen ? Device.receive(Device.context, timeout) : NothingReceived));
}
