// The register's link parameters: the "Kasa%d"/"Param" entry read at each
// transfer and routed to the host's link services. OtherLinkDeclaration runs
// against the host variant zero52361 (see CMakeLists.txt), the others
// against the full host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/host_layout.h"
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

// Stored texts longer than the room of field 7 (one character) or field 13
// (272), in entries whole or ending early: the host sees the values of the
// fields that the read reached, zeros for the others and field 13 cut to its
// room, a whole descriptor, and the handler's frame survives.
struct OverlongCase {
    // Also used as the suffix of the test's name, so only letters, digits and underscores will do.
    const char *name;
    std::string entry;
    std::vector<uint32_t> first;  // 52373's three arguments
    std::vector<uint32_t> fill;   // 52361's second to fourth
    std::string field13;          // as 52374 sees it
};

// Lets gtest print a case by its name instead of dumping its bytes. It must be in the namespace of
// OverlongCase to be found.
std::ostream &operator<<(std::ostream &out, const OverlongCase &c) { return out << c.name; }

// The fixture already brings in gtest's Test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class OverlongTextTest : public RegisterLinkTest, public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongTextTest, StaysInsideItsMemberAsTheHostSeesIt) {
    const OverlongCase &c = GetParam();
    SimSetSetting("Kasa1", "Param", c.entry.c_str());
    // One record to send, so that the line checked at the end shows the handler still working
    // after the overlong read.
    SimAddRecord("ONE", "1");
    SimClearCalls();
    EXPECT_EQ(Call(SendGoodsCommand), HostHandlerResult);

    SimCall first = Only(52373);
    EXPECT_EQ(std::vector<uint32_t>(first.args, first.args + 3), c.first);
    SimCall second = Only(52374);
    // 52374 takes field 1 as well, so its expected value comes from the first entry of 52373's
    // list.
    EXPECT_EQ(second.args[0], c.first[0]);
    EXPECT_EQ(second.args[2], c.first[0]);
    EXPECT_EQ(std::string(second.text[0]), c.field13);
    SimCall fill = Only(52361);
    EXPECT_EQ(std::vector<uint32_t>(fill.args + 1, fill.args + 4), c.fill);
    EXPECT_EQ(fill.args[6], 0u) << "the descriptor reaches the host cleared";
    SimCall open = Only(52355);
    EXPECT_EQ(open.args[1], 0u);
    EXPECT_STREQ(open.text[0], "");
    EXPECT_EQ(SentLines(), (std::vector<std::string>{Framed("ONE", "1")}));
}

// A full entry with fields 7 and 13 of the given lengths. Entry(1, 400) holds one S and 400 Ks, of
// which the host must see 272.
std::string Entry(std::size_t field7, std::size_t field13) {
    return "101,102,103,104,105,106," + std::string(field7, 'S') + ",-108,109,110,111,112," +
           std::string(field13, 'K') + ",114";
}

// What 52373 gets from fields 1, 6 and 8, and 52361 from fields 2, 10 and 11, when the entry
// reaches them all.
const std::vector<uint32_t> AllFirst{101, 106, 0xFFFFFF94}, AllFill{102, 110, 111};

INSTANTIATE_TEST_SUITE_P(Texts, OverlongTextTest, ::testing::Values(
    OverlongCase{"Field7Of10", Entry(10, 9), AllFirst, AllFill, std::string(9, 'K')},
    OverlongCase{"Field13Of400", Entry(1, 400), AllFirst, AllFill, std::string(272, 'K')},
    OverlongCase{"BothLong", Entry(10, 400), AllFirst, AllFill, std::string(272, 'K')},
    OverlongCase{"Field7Of400", Entry(400, 272), AllFirst, AllFill, std::string(272, 'K')},
    // Field 7 long enough to reach the members of fields 8, 14, 10 and 11,
    // in entries that end before them: those fields read zero.
    OverlongCase{"Field7Of60Last", "101,102,103,104,105,106," + std::string(60, 'S'), {101, 106, 0}, {102, 0, 0},
                 ""},
    OverlongCase{"Field7Of400ThenField8", "101,102,103,104,105,106," + std::string(400, 'S') + ",-108",
                 AllFirst, {102, 0, 0}, ""},
    OverlongCase{"Field7Of2000ThenField10", "101,102,103,104,105,106," + std::string(2000, 'S') + ",-108,109,110",
                 AllFirst, {102, 110, 0}, ""},
    OverlongCase{"Field13Of400Last", "101,102,103,104,105,106,Q,-108,109,110,111,112," + std::string(400, 'K'),
                 AllFirst, AllFill, std::string(272, 'K')}),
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
