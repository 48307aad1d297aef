// The installation notice at attach, driven by KVXBox/Pytaj in the host's
// settings store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "simhost/simhost.h"
#include "support/host_log.h"
#include "support/plugin_loader.h"

namespace {

// "Zainstalowano wtyczkę: " with ę as 0x91, then the title, ą as 0x86.
const std::string NoticeBytes = "Zainstalowano wtyczk\x91: Programowanie urz\x86" "dzenia zbiorczego";

class FirstRunNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        // A failed assertion here keeps the test body from running, so Attach never calls through
        // a null entry.
        ASSERT_NE(plugin.Entry(), nullptr);
    }
    // Attaches with a title buffer that ends at a guard page, as the host lends it.
    int32_t Attach() {
        // Static, so one block serves every attach in the process. The title at the end of
        // NoticeBytes has 35 bytes, which with a nul fills the 36 exactly; one byte more would
        // touch the guard page.
        static char *title = static_cast<char *>(SimGuardedBlock(36));
        return plugin.Entry()(SimHostQuery, title);
    }
    LoadedPlugin plugin;
};

struct StoredCase {
    const char *name;
    const char *stored;  // null: no entry
    bool readFails;
    bool shown;
};

std::ostream &operator<<(std::ostream &out, const StoredCase &c) { return out << c.name; }

class StoredValueTest : public FirstRunNoticeTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValueTest, ShowsTheNoticeOnlyForZeroOrAnUnreadableEntry) {
    const StoredCase &c = GetParam();
    // Without a stored text the entry stays absent, which is different from an entry holding "0".
    if (c.stored != nullptr) SimSetSetting("KVXBox", "Pytaj", c.stored);
    SimScript()->settingsReadFails = c.readFails;
    ASSERT_EQ(Attach(), 0);

    std::vector<SimCall> settings = HostCallsOf(52224);
    ASSERT_FALSE(settings.empty());
    // Just the low 16 bits count as the operation: 1 for the read here, 2 for the write further
    // down.
    EXPECT_EQ(settings[0].args[0] & 0xFFFF, 1u);
    EXPECT_STREQ(settings[0].text[0], "KVXBox");
    EXPECT_STREQ(settings[0].text[1], "Pytaj");
    EXPECT_STREQ(settings[0].text[2], "%d");

    std::vector<SimCall> notices = HostCallsOf(52023);
    if (!c.shown) {
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(settings.size(), 1u) << "nothing is written";
        // Not reached with a null text, as the case without an entry shows the notice.
        EXPECT_STREQ(SimGetSetting("KVXBox", "Pytaj"), c.stored);
        return;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].args[0], 1194u);
    EXPECT_NE(notices[0].args[1], 0u);
    EXPECT_EQ(notices[0].args[2], 0u);
    EXPECT_EQ(notices[0].args[4], 0u) << "the service sees the value as 0, whatever the read stored";
    std::string text(notices[0].text[0]);
    EXPECT_EQ(text, NoticeBytes);
    // 23 bytes of lead-in and 35 of title, one byte for each letter; in UTF-8 the two Polish
    // letters would make it 60.
    EXPECT_EQ(text.size(), 58u);

    // The write comes last, with what the service left: 0 here.
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[1].args[0] & 0xFFFF, 2u);
    EXPECT_STREQ(settings[1].text[0], "KVXBox");
    EXPECT_STREQ(settings[1].text[1], "Pytaj");
    EXPECT_STREQ(settings[1].text[2], "%d");
    EXPECT_EQ(settings[1].args[5], 0u);
    // The last host call of the whole attach is the write, so it also comes after the notice.
    EXPECT_EQ(HostOrdinals().back(), 52224);
    // The entry exists now even where there was none, and the 5 whose read failed has been
    // replaced.
    EXPECT_STREQ(SimGetSetting("KVXBox", "Pytaj"), "0");
}

INSTANTIATE_TEST_SUITE_P(Entries, StoredValueTest, ::testing::Values(
    StoredCase{"Zero", "0", false, true},
    StoredCase{"One", "1", false, false},
    StoredCase{"MinusOne", "-1", false, false},
    StoredCase{"Large", "32767", false, false},
    StoredCase{"FailingReadThatStoredFive", "5", true, true},
    StoredCase{"NoEntry", nullptr, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FirstRunNoticeTest, ValueLeftMinusOneIsWrittenWithAllBitsAndStopsTheNextNotice) {
    SimSetSetting("KVXBox", "Pytaj", "0");
    SimScript()->noticeWrites = true;
    SimScript()->noticeValue = -1;
    ASSERT_EQ(Attach(), 0);
    std::vector<SimCall> settings = HostCallsOf(52224);
    ASSERT_EQ(settings.size(), 2u);
    // The value goes out sign-extended to 32 bits. Cut to 16 it would be 0x0000FFFF, and %d would
    // store 65535 instead of -1.
    EXPECT_EQ(settings[1].args[5], 0xFFFFFFFFu);
    EXPECT_STREQ(SimGetSetting("KVXBox", "Pytaj"), "-1");

    plugin.Entry()(nullptr, nullptr);
    // Drops the first attach's calls but not the stored -1, so the counts below belong to the
    // second attach alone.
    SimClearCalls();
    ASSERT_EQ(Attach(), 0);
    EXPECT_TRUE(HostCallsOf(52023).empty());
    EXPECT_EQ(HostCallsOf(52224).size(), 1u);
}

// The script leaves the notice's value alone here, so each attach writes 0 back and the next one
// reads it again.
TEST_F(FirstRunNoticeTest, NoticeComesAgainAtEveryAttachWhileTheValueStaysZero) {
    ASSERT_EQ(Attach(), 0);
    plugin.Entry()(nullptr, nullptr);
    ASSERT_EQ(Attach(), 0);
    EXPECT_EQ(HostCallsOf(52023).size(), 2u);
}

}  // namespace
