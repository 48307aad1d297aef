// The register's link parameters: the "Kasa%d"/"Param" entry read at each
// transfer and routed to the host's link services. OtherLinkDeclaration runs
// against the host variant zero52361 (see CMakeLists.txt), the others
// against the full host.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/host_layout.h"
#include "support/import_patch.h"
#include "support/seh_frame.h"
#include "support/transfer_fixture.h"

namespace {

// Fourteen comma-separated fields, numbered from 1 in these tests. Fields 7 and 13 are text and
// the rest are decimal numbers. The plug-in must pass this exact string as the third text of
// 52224.
constexpr char EntryFormat[] = "%d,%d,%d,%d,%d,%d,%s,%d,%d,%d,%d,%d,%s,%d";

// Fields 1 to 14, each a value of its own; field 8 negative.
const std::string Field13 = "COM3:9600";
// Built from Field13, which has to stay defined above it: objects at namespace scope in one file
// are initialized in the order of their definitions.
const std::string FullEntry = "101,102,103,104,105,106,Q,-108,109,110,111,112," + Field13 + ",114";
// The numeric fields 3, 4, 5, 9, 12 and 14, which no link service receives. Their values differ
// from the routed ones, so finding one in an argument shows a wrong route.
const int16_t UnusedFields[] = {103, 104, 105, 109, 112, 114};

// Whether address lies in the same reservation as this function's own frame.
bool OnThisThreadsStack(uint32_t address) {
    // Both start zeroed, so a query that fails leaves a null base. The null check below then keeps
    // two failed queries from counting as a match.
    MEMORY_BASIC_INFORMATION here{}, there{};
    VirtualQuery(&here, &here, sizeof here);
    VirtualQuery(reinterpret_cast<void *>(static_cast<uintptr_t>(address)), &there, sizeof there);
    // A thread's stack is one reservation, so the base is the same for each frame on it, however
    // deep. The handler runs on the test's own thread, which is why its locals can be recognized
    // after it has returned.
    return there.AllocationBase != nullptr && there.AllocationBase == here.AllocationBase;
}

class RegisterLinkTest : public TransferFixture {
protected:
    // A transfer that opens the link and sends nothing.
    void OpenOnly() {
        *SimTableState() = 0;
        EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    }
    // The one recorded call of a service. A missing call is reported and answered with an empty
    // SimCall, so the test goes on without indexing an empty vector. EXPECT is used because
    // gtest's ASSERT macros need a function that returns void.
    SimCall Only(int32_t ordinal) {
        std::vector<SimCall> calls = HostCallsOf(ordinal);
        EXPECT_EQ(calls.size(), 1u) << "host service " << ordinal;
        return calls.empty() ? SimCall{} : calls[0];
    }
};

TEST_F(RegisterLinkTest, SectionIsKasaWithTheRegisterNumber) {
    // Covers a positive number, a small negative one and the lowest 16-bit value. The number is
    // printed with its sign: -1 must give "Kasa-1", where an unsigned reading would give
    // "Kasa65535".
    for (int16_t number : {int16_t{7}, int16_t{-1}, int16_t{-32768}}) {
        // Only() expects a single call, so the records of the round before have to go first.
        SimClearCalls();
        SimScript()->registerNumber = number;
        OpenOnly();
        EXPECT_EQ(Only(52454).args[0], static_cast<uint32_t>(int32_t{TransferContext}));
        SimCall read = Only(52224);
        // Only the low 16 bits are compared; the test leaves the upper half of the argument open.
        EXPECT_EQ(read.args[0] & 0xFFFF, 1u);
        EXPECT_EQ(read.text[0], "Kasa" + std::to_string(number));
        EXPECT_STREQ(read.text[1], "Param");
        EXPECT_STREQ(read.text[2], EntryFormat);
    }
}

TEST_F(RegisterLinkTest, FullEntryReachesTheLinkServicesAsRouted) {
    SimSetSetting("Kasa1", "Param", FullEntry.c_str());
    OpenOnly();
    std::vector<int32_t> order;
    for (int32_t ordinal : HostOrdinals())
        if (ordinal == 52224 || ordinal == 52373 || ordinal == 52374 || ordinal == 52361 || ordinal == 52355)
            order.push_back(ordinal);
    // Compares the relative order of these five services alone; calls of other services in between
    // are allowed.
    EXPECT_EQ(order, (std::vector<int32_t>{52224, 52373, 52374, 52361, 52355}));

    SimCall first = Only(52373);
    // Fields 1, 6 and 8. As 32 bits, -108 is 0x100000000 - 0x6C = 0xFFFFFF94; widened without its
    // sign it would be 0x0000FF94.
    EXPECT_EQ(std::vector<uint32_t>(first.args, first.args + 3),
              (std::vector<uint32_t>{101, 106, 0xFFFFFF94}));  // field 8 widened with its sign

    // Field 1 goes in twice, as the first and third arguments, with field 13 as the text between
    // them. The sixth argument is an address inside the plug-in's own image, not on the stack.
    SimCall second = Only(52374);
    EXPECT_EQ(second.args[0], 101u);
    EXPECT_EQ(second.text[0], Field13);
    EXPECT_EQ(second.args[2], 101u);
    EXPECT_EQ(second.args[3], 0u);
    EXPECT_EQ(second.args[4], 0u);
    EXPECT_TRUE(plugin.Contains(reinterpret_cast<void *>(second.args[5])));
    EXPECT_EQ(second.args[6], 0u) << "the seventh argument of 52374 is 0";

    SimCall fill = Only(52361);
    EXPECT_TRUE(OnThisThreadsStack(fill.args[0])) << "the descriptor lives on the handler's frame";
    // Fields 2, 10 and 11, then two values that the simulated host defines.
    EXPECT_EQ(std::vector<uint32_t>(fill.args + 1, fill.args + 6),
              (std::vector<uint32_t>{102, 110, 111, static_cast<uint32_t>(SimFirstLinkValue),
                                     static_cast<uint32_t>(SimSecondLinkValue)}));
    // Not an argument: behind the six arguments the record holds the count of the descriptor's
    // non-zero bytes at the time of the call.
    EXPECT_EQ(fill.args[6], 0u) << "the descriptor reaches the host cleared";

    SimCall open = Only(52355);
    // 52355 must get the very descriptor that 52361 filled, not a copy at another address.
    EXPECT_EQ(open.args[0], fill.args[0]);
    // The simulated host reads the descriptor where the plug-in writes it,
    // both from the records' header: the place itself is held here.
    static_assert(LinkValueOffset == host_layout::LinkValue && LinkTextOffset == host_layout::LinkText);
    // Read from the descriptor rather than passed. 52361 writes to both places, so zeros here must
    // have been stored between its return and the call of 52355.
    EXPECT_EQ(open.args[1], 0u) << "offset 48, after 52361 wrote there";
    EXPECT_STREQ(open.text[0], "") << "offset 50, after 52361 wrote there";

    // The fields that go nowhere are in no argument of the link services.
    for (int32_t ordinal : {52373, 52374, 52361, 52355})
        for (const SimCall &call : HostCallsOf(ordinal))
            for (int i = 0; i < call.argCount; ++i)
                for (int16_t unused : UnusedFields)
                    EXPECT_NE(static_cast<int16_t>(call.args[i]), unused) << ordinal << " argument " << i + 1;
}

// With no stored entry the same services are still called, and the fields read as zeros and an
// empty text. The fields must therefore be cleared before the read, or leftovers from the stack
// would reach the host.
TEST_F(RegisterLinkTest, WithoutAnEntryTheLinkIsStillOpenedFromZeros) {
    OpenOnly();
    SimCall first = Only(52373);
    EXPECT_EQ(std::vector<uint32_t>(first.args, first.args + 3), (std::vector<uint32_t>{0, 0, 0}));
    SimCall second = Only(52374);
    EXPECT_EQ(second.args[0], 0u);
    EXPECT_STREQ(second.text[0], "");
    EXPECT_EQ(second.args[2], 0u);
    SimCall fill = Only(52361);
    EXPECT_EQ(std::vector<uint32_t>(fill.args + 1, fill.args + 4), (std::vector<uint32_t>{0, 0, 0}));
    SimCall open = Only(52355);
    EXPECT_EQ(open.args[1], 0u);
    EXPECT_STREQ(open.text[0], "");
}

TEST_F(RegisterLinkTest, FieldsPastAShortEntryKeepTheirZeros) {
    // The read ends after two fields. Field 1 is -5, seen by 52373 as 0xFFFFFFFB, and field 2 is
    // 6, seen by 52361; fields 6, 8, 10, 11 and 13 were never reached and stay zero or empty.
    SimSetSetting("Kasa1", "Param", "-5,6");
    OpenOnly();
    SimCall first = Only(52373);
    EXPECT_EQ(std::vector<uint32_t>(first.args, first.args + 3), (std::vector<uint32_t>{0xFFFFFFFB, 0, 0}));
    SimCall fill = Only(52361);
    EXPECT_EQ(std::vector<uint32_t>(fill.args + 1, fill.args + 4), (std::vector<uint32_t>{6, 0, 0}));
    EXPECT_STREQ(Only(52374).text[0], "");
}

// The records are not cleared between the two transfers, so both calls of 52374 can be compared.
// Unlike the descriptor, the value behind the sixth argument is not reset: the second transfer
// finds the 1 that the first left.
TEST_F(RegisterLinkTest, RetainedValueKeepsItsAddressAndWhatTheHostLeftThere) {
    OpenOnly();
    OpenOnly();
    std::vector<SimCall> calls = HostCallsOf(52374);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[5], calls[1].args[5]);
    // Behind the seven arguments the record holds the value found at the address in the sixth.
    EXPECT_EQ(calls[0].args[7], 0u) << "zero at load";
    EXPECT_EQ(calls[1].args[7], 1u) << "what the first transfer's 52374 left";
}

// ---- Stored texts of any length: the settings store copies each whole ----

// The read's two rooms of the plug-in's own, for fields 7 and 13: a text of
// up to 65,535 characters and its NUL, then a page that nobody may touch.
constexpr std::size_t StoredTextRoom = 65536;
constexpr std::size_t PageSize = 4096;
constexpr int TextField7 = 7, TextField13 = 13;

// The thread's stack base, from its TIB at fs:0 (NtCurrentTeb's inline read
// of fs draws a false array-bounds warning from GCC).
const unsigned char *StackBase() {
    const unsigned char *base;
    asm("movl %%fs:%c1, %0" : "=r"(base) : "i"(offsetof(NT_TIB, StackBase)));
    return base;
}

// What the settings store did while it read Param. Only the store runs
// between its call and its answer (or its fault), so every byte that
// changed on the stack above its own frame, from its fifth argument (the
// values) up to the thread's stack base, it wrote. Kept apart from the
// stack that it watches.
struct StoreWatch {
    const unsigned char *from = nullptr;  // null: not watching
    std::vector<unsigned char> before;
    std::vector<uint32_t> destinations;  // the fourteen, in the order of the fields
    std::vector<unsigned char> descriptor, room13;
    int32_t tableState = 0;
    // Read at the store's answer or at its fault:
    bool read = false;
    std::vector<uintptr_t> written;  // the stack bytes that changed
    std::vector<int16_t> numbers;    // what the fourteen destinations held (0 for the texts)
    bool descriptorKept = false, tableStateKept = false, room13Kept = false;
    EXCEPTION_RECORD fault{};
};
StoreWatch Watch;

uint32_t DestinationOf(int field) { return Watch.destinations.at(field - 1); }

void ReadWhatTheStoreDid() {
    const unsigned char *to = StackBase();
    for (const unsigned char *at = Watch.from; at < to; ++at)
        if (*at != Watch.before[at - Watch.from]) Watch.written.push_back(reinterpret_cast<uintptr_t>(at));
    for (int field = 1; field <= 14; ++field) {
        int16_t number = 0;
        if (field != TextField7 && field != TextField13)
            std::memcpy(&number, reinterpret_cast<const void *>(static_cast<uintptr_t>(DestinationOf(field))),
                        sizeof number);
        Watch.numbers.push_back(number);
    }
    Watch.descriptorKept = std::equal(Watch.descriptor.begin(), Watch.descriptor.end(), SimRegisterDescriptor());
    Watch.tableStateKept = *SimTableState() == Watch.tableState;
    Watch.room13Kept = std::equal(Watch.room13.begin(), Watch.room13.end(),
                                  reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(DestinationOf(TextField13))));
    Watch.read = true;
}

void WatchTheRead(void *, const SimCall *call) {
    if (call->ordinal != 52224 || (call->args[0] & 0xFFFF) != 1 || std::string(call->text[1]) != "Param") return;
    Watch = StoreWatch{};
    Watch.from = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(call->args[4]));
    Watch.before.assign(Watch.from, StackBase());
    Watch.destinations.assign(call->args + 5, call->args + call->argCount);
    Watch.descriptor.assign(SimRegisterDescriptor(), SimRegisterDescriptor() + SimDescriptorSize);
    Watch.tableState = *SimTableState();
    auto room13 = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(DestinationOf(TextField13)));
    Watch.room13.assign(room13, room13 + StoredTextRoom);
}

void WatchTheAnswer(void *, int32_t ordinal, int32_t) {
    if (ordinal == 52224 && Watch.from != nullptr && !Watch.read) ReadWhatTheStoreDid();
}

LONG CALLBACK WatchTheFault(EXCEPTION_POINTERS *pointers) {
    if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && Watch.from != nullptr && !Watch.read) {
        Watch.fault = *pointers->ExceptionRecord;
        ReadWhatTheStoreDid();
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The fields that the entry gives, 1 to 14 (0 for a field it does not
// reach), and its two texts.
struct StoredEntry {
    std::string text;
    std::vector<int16_t> numbers;  // 14, 0 for the texts
    std::string field7, field13;
};

// Fields 1 to 14 as FullEntry's, with texts of these lengths, up to field
// `last` (14: the whole entry).
StoredEntry EntryWith(std::size_t field7, std::size_t field13, int last = 14) {
    const int16_t values[14] = {101, 102, 103, 104, 105, 106, 0, -108, 109, 110, 111, 112, 0, 114};
    StoredEntry entry{"", std::vector<int16_t>(14, 0), std::string(field7, 'S'), std::string(field13, 'K')};
    for (int field = 1; field <= last; ++field) {
        if (field > 1) entry.text += ',';
        if (field == TextField7) entry.text += entry.field7;
        else if (field == TextField13) entry.text += entry.field13;
        else entry.text += std::to_string(values[field - 1]), entry.numbers[field - 1] = values[field - 1];
    }
    if (last < TextField7) entry.field7.clear();
    if (last < TextField13) entry.field13.clear();
    return entry;
}

class StoredTextTest : public RegisterLinkTest {
protected:
    void SetUp() override {
        RegisterLinkTest::SetUp();
        Watch = StoreWatch{};
        SimSetCallObserver(WatchTheRead, nullptr);
        SimSetAnswerObserver(WatchTheAnswer, nullptr);
        faultWatch = AddVectoredExceptionHandler(1, WatchTheFault);
    }
    void TearDown() override {
        RemoveVectoredExceptionHandler(faultWatch);
        SimSetCallObserver(nullptr, nullptr);
        SimSetAnswerObserver(nullptr, nullptr);
    }
    // The store wrote on the stack nothing but the 16-bit fields it reached,
    // and touched nothing of the host's.
    void ExpectOnlyTheFieldsWritten(const StoredEntry &entry) {
        ASSERT_TRUE(Watch.read);
        EXPECT_EQ(Watch.numbers, entry.numbers);
        for (uintptr_t at : Watch.written) {
            bool inAField = false;
            for (int field = 1; field <= 14; ++field)
                inAField |= field != TextField7 && field != TextField13 && at >= DestinationOf(field) &&
                            at < DestinationOf(field) + sizeof(int16_t);
            EXPECT_TRUE(inAField) << "the stack's byte at 0x" << std::hex << at;
        }
        EXPECT_TRUE(Watch.descriptorKept);
        EXPECT_TRUE(Watch.tableStateKept);
        // The texts' rooms are the plug-in's own, one behind the other.
        EXPECT_TRUE(plugin.Contains(reinterpret_cast<void *>(DestinationOf(TextField7))));
        EXPECT_EQ(DestinationOf(TextField13), DestinationOf(TextField7) + StoredTextRoom + PageSize);
        EXPECT_EQ(DestinationOf(TextField7) % PageSize, 0u);
    }
    void *faultWatch = nullptr;
};

// Entries whose texts the rooms hold: the host sees the values of the fields
// that the read reached, zeros for the others and field 13 cut to its
// member's 272 characters, a whole descriptor, and the store writes nothing
// on the stack but the 16-bit fields.
struct StoredTextCase {
    const char *name;
    StoredEntry entry;
};

std::ostream &operator<<(std::ostream &out, const StoredTextCase &c) { return out << c.name; }

class RoomyTextTest : public StoredTextTest, public ::testing::WithParamInterface<StoredTextCase> {};

TEST_P(RoomyTextTest, ReachesTheHostCutToItsMemberAndTheStoreWritesNothingElse) {
    const StoredEntry &entry = GetParam().entry;
    SimSetSetting("Kasa1", "Param", entry.text.c_str());
    SimAddRecord("ONE", "1");
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    ExpectOnlyTheFieldsWritten(entry);
    EXPECT_TRUE(Watch.room13Kept || !entry.field13.empty());

    auto n = [&](int field) { return static_cast<uint32_t>(static_cast<int32_t>(entry.numbers[field - 1])); };
    SimCall first = Only(52373);
    EXPECT_EQ(std::vector<uint32_t>(first.args, first.args + 3), (std::vector<uint32_t>{n(1), n(6), n(8)}));
    SimCall second = Only(52374);
    EXPECT_EQ(second.args[0], n(1));
    EXPECT_EQ(second.args[2], n(1));
    EXPECT_EQ(std::string(second.text[0]), entry.field13.substr(0, host_layout::Field13Size - 1));
    SimCall fill = Only(52361);
    EXPECT_EQ(std::vector<uint32_t>(fill.args + 1, fill.args + 4), (std::vector<uint32_t>{n(2), n(10), n(11)}));
    EXPECT_EQ(fill.args[6], 0u) << "the descriptor reaches the host cleared";
    SimCall open = Only(52355);
    EXPECT_EQ(open.args[1], 0u);
    EXPECT_STREQ(open.text[0], "");
    EXPECT_EQ(SentLines(), (std::vector<std::string>{Framed("ONE", "1")}));
}

// The longest entry that a settings file of the simulated host gives, 65,536
// bytes, its field 7 the rest of it.
StoredEntry LongestFileEntry() {
    StoredEntry entry = EntryWith(0, 0, TextField7);
    entry.field7.assign(65536 - entry.text.size(), 'S');
    entry.text += entry.field7;
    return entry;
}

INSTANTIATE_TEST_SUITE_P(Texts, RoomyTextTest, ::testing::Values(
    StoredTextCase{"Field7Of10", EntryWith(10, 9)},
    StoredTextCase{"Field13Of400", EntryWith(1, 400)},
    StoredTextCase{"BothLong", EntryWith(10, 400)},
    StoredTextCase{"Field7Of400", EntryWith(400, 272)},
    // Field 7 long enough to reach the members of fields 8, 14, 10 and 11,
    // in entries that end before them: those fields read zero.
    StoredTextCase{"Field7Of60Last", EntryWith(60, 0, TextField7)},
    StoredTextCase{"Field7Of400ThenField8", EntryWith(400, 0, 8)},
    StoredTextCase{"Field7Of2000ThenField10", EntryWith(2000, 0, 10)},
    StoredTextCase{"Field13Of400Last", EntryWith(1, 400, TextField13)},
    // Texts that ran over the old rooms on the handler's frame.
    StoredTextCase{"Field13Of4000", EntryWith(1, 4000)},
    StoredTextCase{"Field7Of6000Last", EntryWith(6000, 0, TextField7)},
    StoredTextCase{"Field7Of2100LastLeavesField13Empty", EntryWith(2100, 0, TextField7)},
    StoredTextCase{"Field7Of80Field13Of300", EntryWith(80, 300)},
    // Texts that fill their rooms to the last byte, the NUL included.
    StoredTextCase{"Field7FillsItsRoom", EntryWith(StoredTextRoom - 1, 9)},
    StoredTextCase{"Field7FillsItsRoomLast", EntryWith(StoredTextRoom - 1, 0, TextField7)},
    StoredTextCase{"Field13FillsItsRoom", EntryWith(1, StoredTextRoom - 1)},
    StoredTextCase{"BothFillTheirRooms", EntryWith(StoredTextRoom - 1, StoredTextRoom - 1)},
    StoredTextCase{"TheLongestEntryOfASettingsFile", LongestFileEntry()}),
    [](const auto &info) { return std::string(info.param.name); });

// The rooms outlive a transfer: a later entry that ends before field 13
// must not find the earlier one's text there.
TEST_F(StoredTextTest, AnEntryEndingBeforeField13FindsNoEarlierText) {
    SimSetSetting("Kasa1", "Param", EntryWith(1, 400).text.c_str());
    OpenOnly();
    SimSetSetting("Kasa1", "Param", EntryWith(3, 0, TextField7).text.c_str());
    OpenOnly();
    std::vector<SimCall> calls = HostCallsOf(52374);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::string(calls[0].text[0]), std::string(272, 'K'));
    EXPECT_STREQ(calls[1].text[0], "");
}

// The pages behind the rooms are made inaccessible once, at the first read
// of a load; when the system refuses, the entry is not read (its fields
// stay zero, as for a missing entry) until a later read can set them.
struct Protection {
    uintptr_t address;
    SIZE_T size;
    DWORD protection;
};
std::vector<Protection> Protections;
bool ProtectionRefused;
BOOL(WINAPI *SystemVirtualProtect)(void *, SIZE_T, DWORD, DWORD *);
BOOL WINAPI NotedVirtualProtect(void *address, SIZE_T size, DWORD protection, DWORD *before) {
    Protections.push_back({reinterpret_cast<uintptr_t>(address), size, protection});
    if (ProtectionRefused) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    return SystemVirtualProtect(address, size, protection, before);
}

class GuardTest : public StoredTextTest {
protected:
    void SetUp() override {
        StoredTextTest::SetUp();
        Protections.clear();
        ProtectionRefused = false;
        SystemVirtualProtect = reinterpret_cast<decltype(SystemVirtualProtect)>(PatchImport(
            plugin.Module(), "kernel32.dll", "VirtualProtect", reinterpret_cast<void *>(NotedVirtualProtect)));
        ASSERT_NE(SystemVirtualProtect, nullptr) << "the plug-in imports VirtualProtect";
    }
    void TearDown() override {
        PatchImport(plugin.Module(), "kernel32.dll", "VirtualProtect", reinterpret_cast<void *>(SystemVirtualProtect));
        StoredTextTest::TearDown();
    }
};

TEST_F(GuardTest, AreSetAtTheFirstReadOfALoadAlone) {
    SimSetSetting("Kasa1", "Param", FullEntry.c_str());
    OpenOnly();
    OpenOnly();
    ASSERT_EQ(Protections.size(), 2u);
    uintptr_t behind[] = {DestinationOf(TextField7) + StoredTextRoom, DestinationOf(TextField13) + StoredTextRoom};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Protections[i].address, behind[i]);
        EXPECT_EQ(Protections[i].size, PageSize);
        EXPECT_EQ(Protections[i].protection, static_cast<DWORD>(PAGE_NOACCESS));
    }
    EXPECT_EQ(HostCallsOf(52224).size(), 2u);
}

TEST_F(GuardTest, RefusedTheEntryIsNotReadUntilTheyAreSet) {
    SimSetSetting("Kasa1", "Param", FullEntry.c_str());
    ProtectionRefused = true;
    OpenOnly();
    EXPECT_TRUE(HostCallsOf(52224).empty());
    SimCall first = Only(52373);
    EXPECT_EQ(std::vector<uint32_t>(first.args, first.args + 3), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_STREQ(Only(52374).text[0], "");
    EXPECT_EQ(Only(52355).args[1], 0u) << "the link is opened from zeros";

    ProtectionRefused = false;
    SimClearCalls();
    OpenOnly();
    EXPECT_EQ(Only(52224).args[0] & 0xFFFF, 1u);
    EXPECT_EQ(Only(52374).text[0], Field13);
    EXPECT_EQ(Protections.size(), 3u) << "refused once, then both";
}

// Texts longer than their rooms: the host's copy meets the page behind the
// room, inside the store, before it has written anything but the room and
// the fields before the text; the plug-in does not catch the fault, which
// reaches the host's own handler as the system raised it.
struct GuardCase {
    const char *name;
    StoredEntry entry;
    int field;  // the text that runs over
};

std::ostream &operator<<(std::ostream &out, const GuardCase &c) { return out << c.name; }

class OverlongTextTest : public StoredTextTest, public ::testing::WithParamInterface<GuardCase> {
protected:
    // Gives the command as the host does, under a frame of the host's that
    // ends the call on an exception.
    static void CallTheHandler(void *handler) {
        uint32_t args[11];
        Arguments(args, SendGoodsCommand, SimTableState());
        CallHandlerChecked(handler, args);
    }
};

TEST_P(OverlongTextTest, MeetsTheGuardPageInsideTheStoreAndTouchesNothingElse) {
    const GuardCase &c = GetParam();
    SimSetSetting("Kasa1", "Param", c.entry.text.c_str());
    SimAddRecord("ONE", "1");
    int32_t depth = HandlerCallDepth;
    SehCatch caught{};
    ASSERT_EQ(CallEndingOnException(CallTheHandler, handler, &caught), 1);
    HandlerCallDepth = depth;

    EXPECT_EQ(caught.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    HMODULE faulting = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char *>(caught.address), &faulting);
    EXPECT_EQ(faulting, GetModuleHandleA("TARVIK.dll")) << "inside the host's store";
    ASSERT_EQ(Watch.fault.NumberParameters, 2u);
    EXPECT_EQ(Watch.fault.ExceptionInformation[0], 1u) << "a write";
    uintptr_t guard = DestinationOf(c.field) + StoredTextRoom;
    EXPECT_EQ(Watch.fault.ExceptionInformation[1], guard) << "the guard's first byte";

    // Fields before the text, and nothing more, when the copy stopped.
    StoredEntry reached = c.entry;
    for (int field = c.field; field <= 14; ++field) reached.numbers[field - 1] = 0;
    ExpectOnlyTheFieldsWritten(reached);
    if (c.field == TextField7) {
        EXPECT_TRUE(Watch.room13Kept);
    }
    MEMORY_BASIC_INFORMATION page{};
    VirtualQuery(reinterpret_cast<void *>(guard), &page, sizeof page);
    EXPECT_EQ(page.Protect, static_cast<DWORD>(PAGE_NOACCESS));
    EXPECT_EQ(HostOrdinals().back(), 52224) << "nothing after the store";

    // The plug-in goes on as before at the next command.
    SimSetSetting("Kasa1", "Param", FullEntry.c_str());
    SimClearCalls();
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);
    EXPECT_EQ(Only(52374).text[0], Field13);
    EXPECT_EQ(SentLines(), (std::vector<std::string>{Framed("ONE", "1")}));
}

INSTANTIATE_TEST_SUITE_P(Texts, OverlongTextTest, ::testing::Values(
    GuardCase{"Field7OneOverItsRoom", EntryWith(StoredTextRoom, 9), TextField7},
    GuardCase{"Field7OneOverItsRoomLast", EntryWith(StoredTextRoom, 0, TextField7), TextField7},
    GuardCase{"Field7Of1MiB", EntryWith(1 << 20, 9), TextField7},
    GuardCase{"Field13OneOverItsRoom", EntryWith(1, StoredTextRoom), TextField13},
    GuardCase{"Field13Of1MiBLast", EntryWith(1, 1 << 20, TextField13), TextField13},
    GuardCase{"BothOf1MiB", EntryWith(1 << 20, 1 << 20), TextField7}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- A host that declares 52374 with six arguments and 52361 with seven ----

class OtherLinkDeclaration : public RegisterLinkTest {};

// The trailing 0 that the full host sees as the seventh argument of 52374 must turn up here as the
// seventh of 52361, the next link service called. The second round shows that the difference in
// declarations does no harm to a later transfer.
TEST_F(OtherLinkDeclaration, FindsTheTrailingZeroAsTheSeventhArgumentOf52361AndOpensTheLink) {
    SimSetSetting("Kasa1", "Param", FullEntry.c_str());
    SimAddRecord("ONE", "1");
    for (int transfer = 0; transfer < 2; ++transfer) {
        SCOPED_TRACE(transfer);
        SimClearCalls();
        EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);

        SimCall second = Only(52374);
        // An ASSERT, since the checks below index the record by this layout.
        ASSERT_EQ(second.argCount, 7) << "six arguments, then the value behind the sixth";
        EXPECT_EQ(second.args[0], 101u);
        EXPECT_EQ(second.text[0], Field13);
        EXPECT_EQ(std::vector<uint32_t>(second.args + 2, second.args + 5), (std::vector<uint32_t>{101, 0, 0}));
        EXPECT_TRUE(plugin.Contains(reinterpret_cast<void *>(second.args[5])));
        // 0 in the first round and 1 in the second: SimClearCalls drops the recorded calls but not
        // the plug-in's retained value.
        EXPECT_EQ(second.args[6], static_cast<uint32_t>(transfer)) << "what the earlier transfer's 52374 left";

        SimCall fill = Only(52361);
        ASSERT_EQ(fill.argCount, 8) << "seven arguments, then the descriptor's non-zero bytes";
        EXPECT_TRUE(OnThisThreadsStack(fill.args[0]));
        EXPECT_EQ(std::vector<uint32_t>(fill.args + 1, fill.args + 7),
                  (std::vector<uint32_t>{102, 110, 111, static_cast<uint32_t>(SimFirstLinkValue),
                                         static_cast<uint32_t>(SimSecondLinkValue), 0}));
        EXPECT_EQ(fill.args[7], 0u) << "the descriptor reaches the host cleared";

        SimCall open = Only(52355);
        EXPECT_EQ(open.args[0], fill.args[0]);
        EXPECT_EQ(open.args[1], 0u);
        EXPECT_STREQ(open.text[0], "");
        // The sent lines pile up over the rounds, one after the first transfer and two after the
        // second.
        EXPECT_EQ(SentLines(), std::vector<std::string>(transfer + 1, Framed("ONE", "1")));
    }
}

}  // namespace
