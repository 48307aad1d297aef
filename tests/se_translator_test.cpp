// The per-thread structured-exception translator and what it throws.
#include <gtest/gtest.h>

#include <thread>

#include "hostapi/module_state.h"
#include "plugin/plugin_entry.h"
#include "plugin/se_translator.h"
#include "simhost/simhost.h"

namespace {

TEST(SeTranslator, ThrowsTheCodeAndTheRecordItWasGiven) {
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    try {
        SeTranslator(0xC0000094u, &pointers);
        FAIL() << "SeTranslator returned";
    } catch (SE_Exception caught) {
        EXPECT_EQ(caught.code, 0xC0000094u);
        EXPECT_EQ(caught.pointers, &pointers);
        SE_Exception copy = caught;
        SE_Exception assigned{};
        assigned = copy;
        EXPECT_EQ(assigned.code, 0xC0000094u);
        EXPECT_EQ(assigned.pointers, &pointers);
    }
}

SeTranslatorFunction TranslatorOfANewThread() {
    SeTranslatorFunction seen = SeTranslator;
    std::thread([&] { seen = CurrentSeTranslator(); }).join();
    return seen;
}

TEST(SeTranslator, AttachSetsItForTheAttachingThreadAlone) {
    FindHostModule();
    SimReset();
    SimSetSetting("KVXBox", "Pytaj", "1");
    SetSeTranslator(nullptr);
    ASSERT_EQ(PluginEntry(SimHostQuery, nullptr), 0);
    EXPECT_EQ(CurrentSeTranslator(), &SeTranslator);
    EXPECT_EQ(TranslatorOfANewThread(), nullptr);
    PluginEntry(nullptr, nullptr);
    EXPECT_EQ(CurrentSeTranslator(), &SeTranslator);
}

TEST(SeTranslator, SettingAnswersTheOneBefore) {
    auto other = [](unsigned int, EXCEPTION_POINTERS *) {};
    SetSeTranslator(SeTranslator);
    EXPECT_EQ(SetSeTranslator(other), &SeTranslator);
    EXPECT_EQ(SetSeTranslator(nullptr), other);
}

}  // namespace
