// The built kvx_manager.dll's delay-loaded system functions: the table as
// the file holds it, and MessageBoxA reached through it when the host lacks
// its own message box. Suites named Without<...> run against a host variant
// that lacks services (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_log.h"
#include "support/plugin_image.h"
#include "support/plugin_loader.h"
#include "support/report_texts.h"

namespace {


TEST(PluginDelayImports, ListTheFourModulesAsStoredWithTheirFunctions) {
    std::vector<PeImport> imports = PluginImage().DelayImports();
    ASSERT_EQ(imports.size(), 4u);
    EXPECT_EQ(imports[0].module, "9XUNI.dll");
    EXPECT_EQ(imports[0].functions, (std::vector<std::string>{
        "LCMapStringW", "CreateFileW", "GetStringTypeW", "CompareStringW", "SetEnvironmentVariableW",
        "GetEnvironmentStringsW", "FreeEnvironmentStringsW", "LoadLibraryW", "GetModuleFileNameW",
        "GetDriveTypeW", "GetStartupInfoW", "GetCurrentDirectoryW", "GetLocaleInfoW"}));
    EXPECT_EQ(imports[1].module, "32DOS.dll");
    EXPECT_EQ(imports[1].functions, (std::vector<std::string>{
        "GetLargestConsoleWindowSize", "MultiByteToWideChar", "IsProcessorFeaturePresent", "FindFirstFileExA",
        "EncodePointer", "DecodePointer", "lstrcatW", "lstrcpyW", "lstrlenW", "GlobalMemoryStatusEx",
        "InitializeCriticalSectionAndSpinCount", "IsDebuggerPresent", "GetConsoleWindow", "CreateProcessA",
        "WideCharToMultiByte"}));
    EXPECT_EQ(imports[2].module, "USER32.dll");
    EXPECT_EQ(imports[2].functions, std::vector<std::string>{"MessageBoxA"});
    EXPECT_EQ(imports[3].module, "OLEAUT32.dll");
    EXPECT_EQ(imports[3].functions, (std::vector<std::string>{"#9", "#8"}));
    // The directory spans the descriptors and the empty one that ends them,
    // no more and no less: a reader that trusts its size sees the whole list.
    IMAGE_DATA_DIRECTORY directory =
        PluginImage().Headers().OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    EXPECT_EQ(directory.Size, (imports.size() + 1) * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR));
}

TEST(PluginDelayImports, NoWindowSystemModuleIsImportedAtLoad) {
    for (const PeImport &import : PluginImage().Imports()) {
        EXPECT_NE(LowerCase(import.module), "user32.dll");
        EXPECT_NE(LowerCase(import.module), "gdi32.dll");
        EXPECT_NE(LowerCase(import.module), "oleaut32.dll");
        for (const std::string &function : import.functions) EXPECT_NE(function, "MessageBoxA");
    }
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimReset();
        SimSetSetting("KVXBox", "Pytaj", "1");
        ASSERT_NE(plugin.Entry(), nullptr);
    }
    int32_t Attach() { return plugin.Entry()(SimHostQuery, nullptr); }
    int32_t SendGoods() {
        auto handler = reinterpret_cast<TableHandler>(HandlerInDescriptor());
        return handler(SendGoodsCommand, 1, SimTableState(), 0, 0, 0, 0, 0, 0, 0, 0);
    }

    LoadedPlugin plugin;
};

TEST_F(PluginTest, MessageBoxAWaitsUnboundInTheDelayImportTable) {
    void **entry = plugin.DelayImportEntry("USER32.dll", "MessageBoxA");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(plugin.Contains(*entry));
}

// ---- Host variant without 52028: the report reaches MessageBoxA through the table ----

class WithoutHostBox : public PluginTest {};

// Retry shows the box again: the host is asked for its MessageBoxA once, at
// the first call, and every box after that goes straight to its function.
TEST_F(WithoutHostBox, TheReportsBoxIsTheHostsReplacementOfMessageBoxABoundOnce) {
    SimScript()->replacesMessageBox = true;
    for (int answer : {IDRETRY, IDRETRY, IDIGNORE}) SimQueueAnswer(SimMessageBoxCall, answer);
    ASSERT_EQ(Attach(), 0);
    SimClearCalls();
    SendGoods();

    std::vector<SimCall> queries = HostCallsOf(SimQueryCall);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].args[0], static_cast<uint32_t>(HostQueryReplacement));
    EXPECT_EQ(std::string(queries[0].text[0]), "MessageBoxA");
    std::vector<SimCall> boxes = HostCallsOf(SimMessageBoxCall);
    ASSERT_EQ(boxes.size(), 3u);
    for (const SimCall &box : boxes) {
        EXPECT_EQ(std::string(box.text[1]), ReportCaptionWindows);
        EXPECT_NE(std::string(box.text[0]).find("brak wpisu  52028 "), std::string::npos);
        EXPECT_EQ(box.args[3], static_cast<uint32_t>(MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL));
    }
    void **entry = plugin.DelayImportEntry("USER32.dll", "MessageBoxA");
    EXPECT_EQ(reinterpret_cast<intptr_t>(*entry), SimHostQuery(HostQueryReplacement, reinterpret_cast<intptr_t>("MessageBoxA")));
}

// ---- Host variant without 52133, 52363 and 52356: ignored, the transfer goes on ----

class WithoutTransferServices : public PluginTest {};

TEST_F(WithoutTransferServices, EachIsReportedOnceAndIgnoredTheTransferSendsEveryLine) {
    SimAddRecord("first.one", "T1");
    SimAddRecord("second", "T2");
    SimAddRecord("third", "T3");
    ASSERT_EQ(Attach(), 0);
    SimClearCalls();
    // The question, then the reports of 52133, 52363 (first record) and 52356 (the close).
    for (int16_t answer : {HostAnswerYes, HostAnswerIgnore, HostAnswerIgnore, HostAnswerIgnore})
        SimQueueAnswer(52028, answer);
    SendGoods();

    std::vector<std::string> reported;
    for (const SimCall &box : HostCallsOf(52028)) {
        std::string text = box.text[1];
        std::size_t at = text.find("brak wpisu  ");
        if (at != std::string::npos) reported.push_back(text.substr(at + 12, 5));
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"52133", "52363", "52356"}));
    // Untreated descriptions (52133 does nothing now), dots made blanks.
    EXPECT_EQ(SentLines(), (std::vector<std::string>{"\x01" "first one\tT1\x04", "\x01" "second\tT2\x04", "\x01" "third\tT3\x04"}));
    EXPECT_EQ(HostCallsOf(52281).size(), 1u);
    EXPECT_EQ(HostCallsOf(52230).size(), 1u);
    EXPECT_EQ(HostCallsOf(SimHostHandlerCall).size(), 1u);
}

}  // namespace
