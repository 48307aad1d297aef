// Host entries that the host lacks: the report, the replacements, and what a
// call through an entry does afterwards. Suites named Without<...> run
// against a host variant that lacks the service (see CMakeLists.txt), the
// others against the full host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "hostapi/host_binding.h"
#include "hostapi/host_calls.h"
#include "hostapi/missing_entry.h"
#include "hostapi/module_state.h"
#include "simhost/simhost.h"
#include "support/host_log.h"
#include "support/binding_table.h"
#include "support/import_patch.h"
#include "support/report_texts.h"
#include "support/seh_frame.h"
#include "support/system_boxes.h"

// Each suite drives one path of a call into the host: queue an answer for the report's box, call
// the entry or the report, then compare the simulated host's log, the entry's slot and the bytes
// taken off the stack. CallMeasuringRemoval makes the calls, since it yields both the result and
// the bytes removed, whatever the callee's convention. Suites built on UnresolvedTest also divert
// two of this program's kernel32 imports to count path and ordinal lookups, and keep the last
// exception raised. Answers and hooks must be set before the call that opens the box, as the
// report runs inside that call.
extern "C" uint32_t CallMeasuringRemoval(void (*function)(), uint32_t *result);
// Stands in for a service: placed in a slot, it leaves the arguments it got in NotedArguments and
// answers zero.
extern "C" void NoteArguments();
// Eight words bound what a CallSiteCase may list in pushed; the longest case, 52278, uses six.
extern "C" uint32_t NotedArguments[8];

// The asm label fixes the symbol exactly as written, without the underscore that 32-bit Windows
// puts before C names. The void() type says nothing of the real arguments, so these are called
// through CallMeasuringRemoval.
#define ENTRY(name) extern "C" void name() __asm__(#name)
ENTRY(HostEntry_30120);
ENTRY(HostEntry_30204);
ENTRY(HostEntry_30308);
ENTRY(HostEntry_50376);
ENTRY(HostEntry_52028);
ENTRY(HostEntry_52133);
ENTRY(HostEntry_52158);
ENTRY(HostEntry_52224);
ENTRY(HostEntry_52230);
ENTRY(HostEntry_52278);
ENTRY(HostEntry_52356);
ENTRY(HostEntry_52363);
#undef ENTRY

namespace {

// Texts as the host receives them: the fixed text in the Mazovia code page,
// and the same after 52158 made it Windows-1250.
const std::string PluginTitleMazovia = "Programowanie urz\x86" "dzenia zbiorczego";
// The literal is split after the escape because a hex escape swallows every hex digit that
// follows: unsplit, the d would be read as part of it.
const std::string PluginTitleWindows = "Programowanie urz\xb9" "dzenia zbiorczego";
// Expected as stored: only the message and the caption pass through 52158, not this title.
const std::string HostBoxTitle = "Powa\xa7ny b\x92\x86" "d wtyczki";

// Without module and entry the text has 182 fixed bytes and a title of 35; the tests on cutting
// count with these numbers.
std::string MessageMazovia(const std::string &module, const std::string &entry) {
    return "W module  " + module + " \nbrak wpisu  " + entry + " \nWywo\x92" "ano z wtyczki  " + PluginTitleMazovia +
           " .\n\nB\x92\x86" "d ten mo\xa7" "na zignorowa\x8d lecz dalsza praca\nprogramu w tych warunkach mo\xa7" "e by\x8d"
           " niebezpieczna.\n\nKonieczna jest aktualizacja programu!";
}

// Same length as the Mazovia text, since every converted letter stays one byte.
std::string MessageWindows(const std::string &module, const std::string &entry) {
    return "W module  " + module + " \nbrak wpisu  " + entry + " \nWywo\xb3" "ano z wtyczki  " + PluginTitleWindows +
           " .\n\nB\xb3\xb9" "d ten mo\xbf" "na zignorowa\xe6 lecz dalsza praca\nprogramu w tych warunkach mo\xbf" "e by\xe6"
           " niebezpieczna.\n\nKonieczna jest aktualizacja programu!";
}


// What the plug-in asks of the system while it reports, through this
// program's imports.
int PathLookups;
// Makes the lookup return 0, which is how GetModuleFileNameA reports failure.
bool PathLookupFails;
bool PathFillsTheLimit;  // a path as long as the limit: cut there, without a NUL
DWORD(WINAPI *RealGetModuleFileNameA)(HMODULE, LPSTR, DWORD);
// Counts before it chooses an answer, so failed and cut lookups count too. PathFillsTheLimit wins
// if both flags are set.
DWORD WINAPI CountingGetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
    ++PathLookups;
    if (PathFillsTheLimit) {
        std::memset(path, 'E', size);
        return size;
    }
    return PathLookupFails ? 0 : RealGetModuleFileNameA(module, path, size);
}
std::vector<uintptr_t> OrdinalLookups;
FARPROC(WINAPI *RealGetProcAddress)(HMODULE, LPCSTR);
FARPROC WINAPI CountingGetProcAddress(HMODULE module, LPCSTR name) {
    // A value that fits in 16 bits is an ordinal, not a pointer to a name. Lookups by name pass
    // through without being noted.
    if (IS_INTRESOURCE(name)) OrdinalLookups.push_back(reinterpret_cast<uintptr_t>(name));
    return RealGetProcAddress(module, name);
}
int LookupsOf(uintptr_t ordinal) {
    int count = 0;
    for (uintptr_t looked : OrdinalLookups) count += looked == ordinal;
    return count;
}

// Goes past the counting replacement, so the test's own lookup neither raises PathLookups nor
// obeys the flags. Before any suite has set the real pointer, it falls back to the import.
std::string ExecutablePath() {
    char path[MAX_PATH];
    DWORD length = (RealGetModuleFileNameA ? RealGetModuleFileNameA : GetModuleFileNameA)(nullptr, path, sizeof path);
    return std::string(path, length);
}

// The last of the plug-in's own exceptions raised, as the system reported it.
EXCEPTION_RECORD Raised;
// A vectored handler runs before the frame handlers, so the record is copied before
// CallEndingOnException ends the call. The copy is needed because the system's record lasts only
// while the exception is handled; the search then goes on as if nobody had looked.
LONG CALLBACK NoteRaised(EXCEPTION_POINTERS *pointers) {
    if (pointers->ExceptionRecord->ExceptionCode == EmptyHostEntryException) Raised = *pointers->ExceptionRecord;
    return EXCEPTION_CONTINUE_SEARCH;
}

// Imports are diverted once per suite, while counters, flags and the simulated host are reset
// before each test. A derived fixture with its own SetUp must call this one.
class UnresolvedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FindHostModule();
        RealGetModuleFileNameA = ReplaceOwnKernel32Import("GetModuleFileNameA", CountingGetModuleFileNameA);
        RealGetProcAddress = ReplaceOwnKernel32Import("GetProcAddress", CountingGetProcAddress);
        // The 1 puts the handler at the front of the chain.
        handler = AddVectoredExceptionHandler(1, NoteRaised);
    }
    static void TearDownTestSuite() {
        // Must be undone after each suite: otherwise the next SetUpTestSuite would save the
        // counting function as the real one, and it would call itself without end.
        ReplaceOwnKernel32Import("GetModuleFileNameA", RealGetModuleFileNameA);
        ReplaceOwnKernel32Import("GetProcAddress", RealGetProcAddress);
        RemoveVectoredExceptionHandler(handler);
    }
    void SetUp() override {
        SimReset();
        PathLookups = 0;
        PathLookupFails = false;
        PathFillsTheLimit = false;
        OrdinalLookups.clear();
        Raised = EXCEPTION_RECORD{};
    }
    static inline void *handler;
};

// ---- The report through the host's box ----

class MissingEntryReport : public UnresolvedTest {};

// The order is fixed: both conversions come before the box, which is then given converted text.
TEST_F(MissingEntryReport, HostsBoxGetsTheConvertedTextAndTheStoredTitle) {
    SimQueueAnswer(52028, HostAnswerIgnore);
    EXPECT_EQ(ReportMissingHostEntry(52133, nullptr), 1);
    std::vector<SimCall> calls = HostCalls();
    ASSERT_EQ(HostOrdinals(), (std::vector<int32_t>{52158, 52158, 52028}));

    // The text first, markers gone, then the caption: each in place.
    std::string exe = ExecutablePath();
    // The log holds the text as it was when the call came in; the buffer itself has been
    // overwritten by the conversion since.
    EXPECT_EQ(std::string(calls[0].text[0]), MessageMazovia(exe, "52133"));
    EXPECT_EQ(std::string(calls[1].text[0]), ReportCaptionMazovia);
    for (const SimCall &conversion : {calls[0], calls[1]}) {
        // Equal source and target pointers show the conversion in place.
        EXPECT_EQ(conversion.args[0], conversion.args[1]);
        EXPECT_EQ(conversion.args[2], 1u);
        EXPECT_EQ(conversion.args[3], 3u);
    }
    const SimCall &box = calls[2];
    EXPECT_EQ(std::string(box.text[0]), HostBoxTitle);
    EXPECT_EQ(std::string(box.text[1]), MessageWindows(exe, "52133"));
    // The box gets the very buffer that the first conversion worked on, not a copy.
    EXPECT_EQ(box.args[1], calls[0].args[0]);
    EXPECT_EQ(box.args[2], 0x700C0u);
    EXPECT_EQ(std::string(box.text[1]).find_first_of("\x01\x02"), std::string::npos);
    EXPECT_EQ(PathLookups, 1);
}

class ReportAnswerTest : public UnresolvedTest, public ::testing::WithParamInterface<int32_t> {};

// The result is a yes or no, not the box's answer, and no answer makes the host's box appear a
// second time.
TEST_P(ReportAnswerTest, OnlyIgnoreGivesOne) {
    SimQueueAnswer(52028, GetParam());
    EXPECT_EQ(ReportMissingHostEntry(52363, nullptr), GetParam() == HostAnswerIgnore ? 1 : 0);
    EXPECT_EQ(HostCallsOf(52028).size(), 1u);
}

// The plain 1 and -1 would expose a report that merely hands on the answer or tests it for
// nonzero.
INSTANTIATE_TEST_SUITE_P(Answers, ReportAnswerTest,
                         ::testing::Values(HostAnswerIgnore, HostAnswerYes, HostAnswerNo, 0, 1, 0x5007, -1));

// The path holds a blank, a # and a Mazovia byte. The comparison uses the text before conversion,
// where that byte must still stand as given.
TEST_F(MissingEntryReport, AGivenModulePathStandsUnchangedAndNoPathIsFetched) {
    const char path[] = "C:\\Program Files\\TARVIK\\modu\x92 #7.exe";
    ReportMissingHostEntry(52454, path);
    EXPECT_EQ(PathLookups, 0);
    ASSERT_EQ(HostCallsOf(52158).size(), 2u);
    EXPECT_EQ(std::string(HostCallsOf(52158)[0].text[0]), MessageMazovia(path, "52454"));
}

// The report is still shown when the path can't be had; the substitute is plain ASCII and so the
// same in both code pages.
TEST_F(MissingEntryReport, AFailedPathLookupNamesTheModuleUnknown) {
    PathLookupFails = true;
    ReportMissingHostEntry(52454, nullptr);
    EXPECT_EQ(PathLookups, 1);
    EXPECT_EQ(std::string(HostCallsOf(52028)[0].text[1]), MessageWindows("<nieznany>", "52454"));
}

// The first argument is either an ordinal or a pointer to a name, told apart as GetProcAddress
// does it; the name keeps its @8.
TEST_F(MissingEntryReport, ANameEntryIsWrittenAsItIs) {
    ReportMissingHostEntry(reinterpret_cast<uintptr_t>("SetConsoleFont@8"), "host.exe");
    EXPECT_EQ(std::string(HostCallsOf(52028)[0].text[1]), MessageWindows("host.exe", "SetConsoleFont@8"));
}

// A given module path and a name longer than their rooms, with their NULs
// or without (each ends at a page that faults, so that reading past it
// shows): the name is cut to 103 characters and the path to what the
// message's 508 bytes leave it, so that the warning after it stays whole.
struct LongTextCase {
    const char *label;
    std::size_t path;
    bool pathEnded;
    std::size_t name;  // 0: the ordinal 52454
    bool nameEnded;
};

class LongTextReport : public UnresolvedTest, public ::testing::WithParamInterface<LongTextCase> {};

// Bytes of text that end at a page that faults: with their NUL last, or
// without one.
const char *GuardedText(std::size_t length, char fill, bool ended) {
    auto *text = static_cast<char *>(SimGuardedBlock(length + (ended ? 1 : 0)));
    std::memset(text, fill, length);
    if (ended) text[length] = '\0';
    return text;
}

TEST_P(LongTextReport, IsCutAndTheWarningStaysWhole) {
    const LongTextCase &c = GetParam();
    const char *path = GuardedText(c.path, 'P', c.pathEnded);
    uintptr_t entry = c.name == 0 ? 52454 : reinterpret_cast<uintptr_t>(GuardedText(c.name, 'N', c.nameEnded));
    ReportMissingHostEntry(entry, path);
    std::string entryText = c.name == 0 ? "52454" : std::string(std::min<std::size_t>(c.name, 103), 'N');
    std::size_t pathRoom = 507 - 182 - entryText.size() - 35;
    std::string text = HostCallsOf(52028).at(0).text[1];
    EXPECT_EQ(text, MessageWindows(std::string(std::min(c.path, pathRoom), 'P'), entryText));
    EXPECT_LE(text.size(), 507u);
}

INSTANTIATE_TEST_SUITE_P(Texts, LongTextReport, ::testing::Values(
    LongTextCase{"PathOf300AndNameOf200", 300, true, 200, true},
    LongTextCase{"PathOf1000AndNameOf200WithoutNuls", 1000, false, 200, false},
    LongTextCase{"NameOf104WithoutNul", 20, true, 104, false},
    LongTextCase{"PathAsLongAsTheMessageLeaves", 285, true, 0, false},
    LongTextCase{"PathOneOver", 286, true, 0, false},
    LongTextCase{"PathOf300", 300, true, 0, false},
    LongTextCase{"PathOf1000WithoutNul", 1000, false, 0, false}),
    [](const auto &info) { return std::string(info.param.label); });

// A conversion that grows the texts in place, within their rooms: the box
// gets the text as 52158 left it, whole.
TEST_F(MissingEntryReport, ATextThatTheConversionGrowsReachesTheBoxAsTheHostLeftIt) {
    std::string path(205, 'P');  // the message 427 characters, 80 short of its room's end
    SimScript()->conversionGrowth = 80;
    ReportMissingHostEntry(52454, path.c_str());
    std::string text = HostCallsOf(52028).at(0).text[1];
    EXPECT_EQ(text, MessageWindows(path, "52454") + std::string(80, 'G'));
    EXPECT_EQ(text.size(), 507u);
}

// With a five-digit ordinal the path keeps 507 - 182 - 5 - 35 = 285 bytes. As no NUL ends the
// filled buffer, the report must go by the length returned.
TEST_F(MissingEntryReport, AnExecutablePathAtTheLimitIsCutAndTheWarningStaysWhole) {
    PathFillsTheLimit = true;
    ReportMissingHostEntry(52454, nullptr);
    std::string text = HostCallsOf(52028)[0].text[1];
    EXPECT_EQ(text, MessageWindows(std::string(507 - 182 - 5 - 35, 'E'), "52454"));
}

// ---- PickNullStub and the stubs ----

struct PickCase {
    // Becomes part of the test's name, where googletest takes letters and digits but no @.
    const char *label;
    uintptr_t ordinal;  // 0: the name below
    const char *name;
    int stub;           // -1: none
};

class PickNullStubTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickNullStubTest, ReadsTheEntrysNumberAsArgumentBytes) {
    const PickCase &c = GetParam();
    // Starts as a value that is neither null nor a stub, so a case without a stub passes only if
    // PickNullStub writes the null itself.
    void *slot = reinterpret_cast<void *>(0xBADBAD);
    PickNullStub(c.ordinal != 0 ? c.ordinal : reinterpret_cast<uintptr_t>(c.name), &slot);
    EXPECT_EQ(slot, c.stub < 0 ? nullptr : NullStubTable[c.stub]);
}

INSTANTIATE_TEST_SUITE_P(Entries, PickNullStubTest, ::testing::Values(
    PickCase{"Ordinal30120", 30120, nullptr, 5},
    PickCase{"Ordinal30204", 30204, nullptr, 1},
    PickCase{"Ordinal32699CallerRemoves", 32699, nullptr, 0},
    PickCase{"Ordinal50148", 50148, nullptr, 12},
    PickCase{"OrdinalEndingIn00", 32200, nullptr, 0},
    PickCase{"OrdinalEndingIn56", 52356, nullptr, 14},
    PickCase{"Ordinal50376TooLarge", 50376, nullptr, -1},
    PickCase{"Ordinal52006NotWhole", 52006, nullptr, -1},
    PickCase{"Ordinal52363NotWhole", 52363, nullptr, -1},
    PickCase{"NameAt12", 0, "Function@12", 3},
    PickCase{"NameAt7CutToWholeArguments", 0, "Function@7", 1},
    PickCase{"NameAt59", 0, "Function@59", 14},
    PickCase{"NameAt60", 0, "Function@60", -1},
    PickCase{"LastAtCounts", 0, "Fun@4ction@8", 2},
    PickCase{"NumberEndsAtALetter", 0, "Function@16x", 4},
    PickCase{"NameHasNoAt", 0, "Function", 0},
    PickCase{"LetterAfterLastAt", 0, "Function@12@x", 0},
    PickCase{"SignAfterAt", 0, "Function@-4", 0},
    PickCase{"NumberPastTheSignedRange", 0, "Function@4294967292", -1},
    // A size that is not whole arguments is cut down, as the ordinals'
    // reading never is.
    PickCase{"NameAt6CutToOneArgument", 0, "Function@6", 1},
    PickCase{"NameAt3LessThanAnArgument", 0, "Function@3", 0},
    PickCase{"NameAt58", 0, "Function@58", 14},
    PickCase{"NameAtLeadingZeros", 0, "Function@0008", 2},
    // A number that no signed 32-bit value holds is no size, whatever
    // its digits would wrap to.
    PickCase{"NameAtTheSignedRangesTop", 0, "Function@2147483647", -1},
    PickCase{"NameAtOnePastTheSignedRange", 0, "Function@2147483648", -1},
    PickCase{"NameAtAllBitsSet", 0, "Function@4294967295", -1},
    PickCase{"NameAtFourPastTheUnsignedRange", 0, "Function@4294967300", -1},
    PickCase{"NameAtTwentyDigits", 0, "Function@00000000000000000012", 3},
    PickCase{"NameAtTwentyNines", 0, "Function@99999999999999999999", -1}),
    [](const auto &info) { return std::string(info.param.label); });

class NullStubTest : public ::testing::TestWithParam<int> {};

// Stub n stands for a service with n arguments of 4 bytes each: stub 7 must take 28 bytes off the
// stack. The result starts at 1 so that an untouched value can't pass for the zero.
TEST_P(NullStubTest, AnswersZeroAndRemovesItsOwnArguments) {
    int n = GetParam();
    uint32_t result = 1;
    uint32_t removed = CallMeasuringRemoval(reinterpret_cast<void (*)()>(NullStubTable[n]), &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(removed, 4u * n);
}

INSTANTIATE_TEST_SUITE_P(Stubs, NullStubTest, ::testing::Values(0, 1, 7, 14));

// ---- The plug-in's calls hand on their arguments and keep its stack whatever the callee removes ----

// Functions of the plug-in's kind that call one service each, in the
// service's own convention: what one of them removes shows whether the call
// inside kept its frame whole.
int32_t HOST_CALLEE_POPS Site52133(char *description) { return Host52133(description); }
int32_t HOST_CALLEE_POPS Site52278(void *cursor, void *descriptor, int32_t context, int32_t a, int32_t b, int32_t c) {
    return Host52278(cursor, descriptor, context, a, b, c);
}
int32_t HOST_CALLEE_POPS Site52230() { return Host52230(); }
// Caller-cleaned, so it removes nothing in spite of its five arguments; the sites above clear
// their own.
int16_t HOST_CALLER_POPS Site52224(int16_t mode, const char *section, const char *key, const char *format,
                                   va_list values) {
    return Host52224(mode, section, key, format, values);
}
// Brings sites of different signatures to one type for the table. The pointer must not be called
// directly, as the cast hides the arguments and the convention.
template <typename F> void (*AsSite(F *site))() { return reinterpret_cast<void (*)()>(site); }

// The nth of the arguments that CallMeasuringRemoval gives a site.
constexpr uint32_t Given(uint32_t n) { return 0xA1A10000 + n; }

struct CallSiteCase {
    const char *name;
    void (*site)();
    void (*entry)();
    // Depends on the site's own convention alone, not on the stub in the slot.
    uint32_t siteRemoves;
    std::vector<uint32_t> pushed;  // what the service gets, the first first
};

class CallSiteTest : public ::testing::TestWithParam<CallSiteCase> {};

// Stubs removing 0, 4, 12, 24 and 56 bytes take the service's place in turn. Host52133 expects 4,
// so the other four would shift its caller's stack unless the call restores the stack pointer
// itself.
TEST_P(CallSiteTest, RemovesWhatItsServiceDoesWhateverTheCalleePops) {
    const CallSiteCase &c = GetParam();
    void **slot = SlotOf(c.entry);
    // Put back by hand at the end: this fixture has no SetUp that would do it, and later tests use
    // the same slots.
    void *before = *slot;
    for (int n : {0, 1, 3, 6, 14}) {
        SCOPED_TRACE(n);
        *slot = NullStubTable[n];
        uint32_t result = 1;
        EXPECT_EQ(CallMeasuringRemoval(c.site, &result), c.siteRemoves);
        EXPECT_EQ(result, 0u);
    }
    *slot = before;
}

// The site's own arguments lie in its caller's frame: a call that pushed
// them from addresses taken before its first push would hand on others.
TEST_P(CallSiteTest, HandsTheServiceItsOwnArguments) {
    const CallSiteCase &c = GetParam();
    void **slot = SlotOf(c.entry);
    void *before = *slot;
    *slot = reinterpret_cast<void *>(NoteArguments);
    // The filler differs from the values the sites are given, so a word NoteArguments didn't write
    // shows up in the comparison.
    std::fill(std::begin(NotedArguments), std::end(NotedArguments), 0xCCCCCCCCu);
    uint32_t result = 1;
    CallMeasuringRemoval(c.site, &result);
    *slot = before;
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(std::vector<uint32_t>(NotedArguments, NotedArguments + c.pushed.size()), c.pushed);
}

// The sites are given 0xA1A10000 and upward. For 52224 the mode's low half is 0x0000, so the first
// word expected is 0, not 0xA1A10000; the remaining four arrive whole as 0xA1A10001 to 0xA1A10004.
INSTANTIATE_TEST_SUITE_P(Sites, CallSiteTest, ::testing::Values(
    CallSiteCase{"Host52133Removes4", AsSite(Site52133), HostEntry_52133, 4, {Given(0)}},
    CallSiteCase{"Host52278Removes24", AsSite(Site52278), HostEntry_52278, 24,
                 {Given(0), Given(1), Given(2), Given(3), Given(4), Given(5)}},
    CallSiteCase{"Host52230RemovesNothing", AsSite(Site52230), HostEntry_52230, 0, {}},
    // The mode is 16 bits: its slot holds the low half widened with its sign.
    CallSiteCase{"Host52224CallerRemoves", AsSite(Site52224), HostEntry_52224, 0,
                 {static_cast<uint32_t>(static_cast<int16_t>(Given(0))), Given(1), Given(2), Given(3), Given(4)}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- An entry left without a function raises the plug-in's exception ----

void (*CalledEntry)();
// Has the shape CallEndingOnException wants; the entry comes through CalledEntry, which must be
// set first. The result goes unread because the call is expected to raise.
void CallEntry(void *) {
    uint32_t result;
    CallMeasuringRemoval(CalledEntry, &result);
}

struct EmptyCase {
    const char *name;
    void (*entry)();
    uint32_t ordinal;
    int16_t answer;
};

class EmptyEntryTest : public UnresolvedTest, public ::testing::WithParamInterface<EmptyCase> {};

// The first call looks up, reports and raises; the next two must raise again without a second
// lookup or box.
TEST_P(EmptyEntryTest, EveryCallRaisesWithTheOrdinalAfterOneReportAndOneLookup) {
    const EmptyCase &c = GetParam();
    SimQueueAnswer(52028, c.answer);
    CalledEntry = c.entry;
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        // Cleared for every call, so a record left by the one before can't satisfy the checks.
        Raised = EXCEPTION_RECORD{};
        SehCatch caught{};
        ASSERT_EQ(CallEndingOnException(CallEntry, nullptr, &caught), 1);
        EXPECT_EQ(caught.code, EmptyHostEntryException);
        // Noncontinuable: a handler can't resume after the raise as if the service had answered.
        EXPECT_EQ(Raised.ExceptionFlags & EXCEPTION_NONCONTINUABLE, static_cast<DWORD>(EXCEPTION_NONCONTINUABLE));
        ASSERT_EQ(Raised.NumberParameters, 2u);
        EXPECT_EQ(Raised.ExceptionInformation[0], c.ordinal);
    }
    EXPECT_EQ(HostCallsOf(52028).size(), 1u);
    EXPECT_EQ(LookupsOf(c.ordinal), 1);
    // The slot is filled even though no stub was given, which spares later calls the lookup.
    EXPECT_NE(*SlotOf(c.entry), nullptr);
}

// 30204 would have a fitting stub, 1, but the answer refuses it. 50376 is ignored, yet its 76
// bytes exceed the largest stub.
INSTANTIATE_TEST_SUITE_P(Entries, EmptyEntryTest, ::testing::Values(
    EmptyCase{"NotIgnored", HostEntry_30204, 30204, HostAnswerYes},
    EmptyCase{"IgnoredButNoStubFitsItsNumber", HostEntry_50376, 50376, HostAnswerIgnore}),
    [](const auto &info) { return std::string(info.param.name); });

// A call that reaches the entry while its own report is open.
SehCatch NestedCatch;
int NestedRaised;
// Runs while the outer call waits in its box. It catches the exception here, so the raise can't
// unwind through the open report.
void CallMissingEntryAgain(void *) {
    CalledEntry = HostEntry_30308;
    NestedRaised = CallEndingOnException(CallEntry, nullptr, &NestedCatch);
}

// The nested call raises at once, but the outer one still gets its Ignore: 30308 ends in 08, hence
// 8 bytes and stub 2. The replacement written last is the outer call's.
TEST_F(MissingEntryReport, ACallDuringTheEntrysOwnReportRaisesAndIsNotReportedAgain) {
    SimQueueAnswer(52028, HostAnswerIgnore);
    SimSetBoxHook(CallMissingEntryAgain, nullptr);
    uint32_t result = 1;
    EXPECT_EQ(CallMeasuringRemoval(HostEntry_30308, &result), 8u);
    // Removed at once so that no later box calls the entry again.
    SimSetBoxHook(nullptr, nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(NestedRaised, 1);
    EXPECT_EQ(NestedCatch.code, EmptyHostEntryException);
    EXPECT_EQ(HostCallsOf(52028).size(), 1u);
    EXPECT_EQ(*SlotOf(HostEntry_30308), NullStubTable[2]);
}

// ---- Host variant without 30120: a sized service ignored ----

class WithoutSizedEntry : public UnresolvedTest {};

// 30120 ends in 20: five arguments, stub 5. Only the first call reports; the others go straight to
// the stub.
TEST_F(WithoutSizedEntry, IgnoredAnswersZeroAndRemovesTwentyBytesOnEveryCall) {
    SimQueueAnswer(52028, HostAnswerIgnore);
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        uint32_t result = 1;
        EXPECT_EQ(CallMeasuringRemoval(HostEntry_30120, &result), 20u);
        EXPECT_EQ(result, 0u);
    }
    EXPECT_EQ(*SlotOf(HostEntry_30120), NullStubTable[5]);
    EXPECT_EQ(HostCallsOf(52028).size(), 1u);
    EXPECT_EQ(LookupsOf(30120), 1);
}

// ---- Host variant without 52133, 52356 and 52363: services the plug-in calls ----

struct CalledServiceCase {
    const char *name;
    void (*entry)();
    uint32_t ordinal;
    // Bytes by the service's own convention; divided by 4 it is the index of the expected stub.
    uint32_t removes;
};

class WithoutCalledService : public UnresolvedTest, public ::testing::WithParamInterface<CalledServiceCase> {};

TEST_P(WithoutCalledService, IgnoredGetsTheDoNothingOfTheServicesOwnSize) {
    const CalledServiceCase &c = GetParam();
    SimQueueAnswer(52028, HostAnswerIgnore);
    for (int call = 0; call < 2; ++call) {
        uint32_t result = 1;
        EXPECT_EQ(CallMeasuringRemoval(c.entry, &result), c.removes);
        EXPECT_EQ(result, 0u);
    }
    EXPECT_EQ(*SlotOf(c.entry), NullStubTable[c.removes / 4]);
    EXPECT_EQ(HostCallsOf(52028).size(), 1u);
    // What the ordinal's digits alone would have chosen differs.
    void *byNumber;
    // 63 and 33 are no multiples of 4, so the number alone yields no stub at all; the one-argument
    // stub must come from what is known of the service itself.
    PickNullStub(c.ordinal, &byNumber);
    EXPECT_NE(byNumber, *SlotOf(c.entry));
}

INSTANTIATE_TEST_SUITE_P(Services, WithoutCalledService, ::testing::Values(
    CalledServiceCase{"RecordIndex52363", HostEntry_52363, 52363, 4},
    CalledServiceCase{"TreatDescription52133", HostEntry_52133, 52133, 4}),
    [](const auto &info) { return std::string(info.param.name); });

class WithoutCalledServiceCallSite : public UnresolvedTest {};

// Goes through Host52356 rather than the bare entry, so the exception has to pass the call site's
// frame. By its number stub 14 would fit, but No refuses any replacement.
TEST_F(WithoutCalledServiceCallSite, NotIgnoredRaisesThroughItsCallSite) {
    SimQueueAnswer(52028, HostAnswerNo);
    SehCatch caught{};
    EXPECT_EQ(CallEndingOnException([](void *) { Host52356(); }, nullptr, &caught), 1);
    EXPECT_EQ(caught.code, EmptyHostEntryException);
    EXPECT_EQ(Raised.ExceptionInformation[0], 52356u);
}

// ---- Host variant without 52158: the report of the conversion itself ----

class WithoutConversion : public UnresolvedTest {};

// The report can't convert its text through the entry being reported, so the box shows the Mazovia
// bytes. The stub removes 16 bytes for the conversion's four arguments, which the digits 58 could
// not have told.
TEST_F(WithoutConversion, IsShownUnconvertedAndIgnoredLeavesAStubOfItsSize) {
    SimQueueAnswer(52028, HostAnswerIgnore);
    uint32_t result = 1;
    EXPECT_EQ(CallMeasuringRemoval(HostEntry_52158, &result), 16u);
    EXPECT_EQ(result, 0u);
    std::vector<SimCall> boxes = HostCallsOf(52028);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::string(boxes[0].text[1]), MessageMazovia(ExecutablePath(), "52158"));
    EXPECT_EQ(*SlotOf(HostEntry_52158), NullStubTable[4]);
}

// ---- Host variant without 52028: the system's box, answered here ----

std::vector<int> BoxAnswers;
// The nth element belongs to the nth box shown, and to the nth of BoxAnswers.
std::vector<SystemBox> SeenBoxes;

// Answers each message box of this thread once, as it is activated, and
// notes what it showed as it goes (its texts are all set by then).
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wparam, LPARAM lparam) {
    // Holds a window only for the codes tested below; for other hook codes the value means
    // something else and isn't used.
    auto box = reinterpret_cast<HWND>(wparam);
    if (code == HCBT_ACTIVATE && IsSystemBox(box) && GetPropA(box, "answered") == nullptr) {
        std::size_t index = SeenBoxes.size();
        // Stores index + 1, because a property of 0 would look the same as no property, and the
        // first box would be answered again.
        SetPropA(box, "answered", reinterpret_cast<HANDLE>(index + 1));
        SeenBoxes.emplace_back();
        // When the answers run out, Abort ends the report instead of leaving the run stuck in a
        // box; the count of boxes then fails the test.
        int answer = index < BoxAnswers.size() ? BoxAnswers[index] : IDABORT;
        // Posted, not sent: the box is still being activated and takes the click later, in its own
        // message loop.
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    }
    if (code == HCBT_DESTROYWND && IsSystemBox(box) && GetPropA(box, "answered") != nullptr) {
        // The window still exists at this point, so its texts can be read; they fill the element
        // reserved at activation.
        SeenBoxes[reinterpret_cast<std::size_t>(GetPropA(box, "answered")) - 1] = ReadSystemBox(box);
        RemovePropA(box, "answered");
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

class WithoutHostBox : public UnresolvedTest {
protected:
    void SetUp() override {
        // A skip returns before the hook is set, yet TearDown still runs, hence its test for null.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << NO_DISPLAY_NOTE;
        UnresolvedTest::SetUp();
        StoredHostQuery = nullptr;
        SeenBoxes.clear();
        // Limited to this thread, so boxes of other threads and programs stay untouched.
        hook = SetWindowsHookExA(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());
        ASSERT_NE(hook, nullptr);
    }
    void TearDown() override {
        if (hook) UnhookWindowsHookEx(hook);
    }
    HHOOK hook = nullptr;
    ExpectedSystemBoxes answeredHere;
};

struct BoxCase {
    const char *name;
    std::vector<int> answers;
    int32_t result;
};

class WithoutHostBoxAnswers : public WithoutHostBox, public ::testing::WithParamInterface<BoxCase> {};

// Retry alone loops: each one uses up an answer and brings another box, so boxes and answers must
// be equal in number.
TEST_P(WithoutHostBoxAnswers, RetryShowsTheSameBoxAgainAndIgnoreAloneGivesOne) {
    const BoxCase &c = GetParam();
    BoxAnswers = c.answers;
    EXPECT_EQ(ReportMissingHostEntry(52028, nullptr), c.result);
    ASSERT_EQ(SeenBoxes.size(), c.answers.size());
    for (const SystemBox &box : SeenBoxes) {
        EXPECT_EQ(box.caption, ReportCaptionWindows);
        EXPECT_EQ(box.text, MessageWindows(ExecutablePath(), "52028"));
        EXPECT_TRUE(box.abortRetryIgnore);
    }
    // Converted once, whatever the number of boxes.
    EXPECT_EQ(HostOrdinals(), (std::vector<int32_t>{52158, 52158}));
}

INSTANTIATE_TEST_SUITE_P(Answers, WithoutHostBoxAnswers, ::testing::Values(
    BoxCase{"Ignore", {IDIGNORE}, 1},
    BoxCase{"Abort", {IDABORT}, 0},
    BoxCase{"RetryTwiceThenIgnore", {IDRETRY, IDRETRY, IDIGNORE}, 1},
    BoxCase{"RetryThenAbort", {IDRETRY, IDABORT}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The box takes three arguments, hence 12 bytes and stub 3; the digits 28 would have picked stub
// 7. The second call reaches the stub and shows nothing.
TEST_F(WithoutHostBox, IgnoredTheHostsBoxBecomesADoNothingOfItsOwnSize) {
    BoxAnswers = {IDIGNORE};
    uint32_t result = 1;
    EXPECT_EQ(CallMeasuringRemoval(HostEntry_52028, &result), 12u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(SeenBoxes.size(), 1u);
    EXPECT_EQ(*SlotOf(HostEntry_52028), NullStubTable[3]);
    EXPECT_EQ(CallMeasuringRemoval(HostEntry_52028, &result), 12u);
    EXPECT_EQ(SeenBoxes.size(), 1u);
}

}  // namespace
