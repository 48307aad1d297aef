// The per-thread structured-exception translator and what it throws: the
// plug-in's structured exception that carries an SE_Exception.
#include <gtest/gtest.h>

#include <thread>

#include "hostapi/module_state.h"
#include "plugin/plugin_entry.h"
#include "plugin/se_translator.h"
#include "simhost/simhost.h"
#include "support/seh_frame.h"

namespace {

// The last SE_Exception raised, as the system reported it.
EXCEPTION_RECORD Raised;
// Copies the record, because the system's own lives only while the exception is being dispatched.
// Other exception codes are ignored, and the search continues so that the frame waiting for the
// exception still catches it.
LONG CALLBACK NoteRaised(EXCEPTION_POINTERS *pointers) {
    if (pointers->ExceptionRecord->ExceptionCode == SeExceptionCode) Raised = *pointers->ExceptionRecord;
    return EXCEPTION_CONTINUE_SEARCH;
}

// Fits SeTranslator to the one-pointer callback that CallEndingOnException takes.
void TranslateDivisionByZero(void *pointers) {
    SeTranslator(0xC0000094u, static_cast<EXCEPTION_POINTERS *>(pointers));
}

TEST(SeTranslator, ThrowsTheCodeAndTheRecordItWasGiven) {
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    Raised = EXCEPTION_RECORD{};
    void *handler = AddVectoredExceptionHandler(1, NoteRaised);
    SehCatch caught{};
    int ended = CallEndingOnException(TranslateDivisionByZero, &pointers, &caught);
    // Removed before the first ASSERT, which would leave the test with the handler still
    // installed.
    RemoveVectoredExceptionHandler(handler);
    ASSERT_EQ(ended, 1) << "SeTranslator returned";
    EXPECT_EQ(caught.code, SeExceptionCode);
    EXPECT_EQ(Raised.ExceptionFlags & EXCEPTION_NONCONTINUABLE, static_cast<DWORD>(EXCEPTION_NONCONTINUABLE));
    ASSERT_EQ(Raised.NumberParameters, 2u);
    // The exception's two parameters are the members of SE_Exception in order: the code, then the
    // pointers.
    SE_Exception thrown{static_cast<unsigned int>(Raised.ExceptionInformation[0]),
                        reinterpret_cast<EXCEPTION_POINTERS *>(Raised.ExceptionInformation[1])};
    EXPECT_EQ(thrown.code, 0xC0000094u);
    EXPECT_EQ(thrown.pointers, &pointers);
    SE_Exception copy = thrown;
    SE_Exception assigned{};
    assigned = copy;
    EXPECT_EQ(assigned.code, 0xC0000094u);
    EXPECT_EQ(assigned.pointers, &pointers);
}

SeTranslatorFunction TranslatorOfANewThread() {
    // Starts as a value the caller does not expect, so a null answer can only come from the new
    // thread.
    SeTranslatorFunction seen = SeTranslator;
    std::thread([&] { seen = CurrentSeTranslator(); }).join();
    return seen;
}

TEST(SeTranslator, AttachSetsItForTheAttachingThreadAlone) {
    FindHostModule();
    SimReset();
    SimSetSetting("KVXBox", "Pytaj", "1");
    // Cleared first, so that the translator found below is the one the attach set.
    SetSeTranslator(nullptr);
    ASSERT_EQ(PluginEntry(SimHostQuery, nullptr), 0);
    EXPECT_EQ(CurrentSeTranslator(), &SeTranslator);
    EXPECT_EQ(TranslatorOfANewThread(), nullptr);
    // The detach leaves the thread's translator in place.
    PluginEntry(nullptr, nullptr);
    EXPECT_EQ(CurrentSeTranslator(), &SeTranslator);
}

TEST(SeTranslator, SettingAnswersTheOneBefore) {
    // Captures nothing, so it converts to a plain function pointer.
    auto other = [](unsigned int, EXCEPTION_POINTERS *) {};
    SetSeTranslator(SeTranslator);
    EXPECT_EQ(SetSeTranslator(other), &SeTranslator);
    // Also leaves this thread without a translator.
    EXPECT_EQ(SetSeTranslator(nullptr), other);
}

}  // namespace
