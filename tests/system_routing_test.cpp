// The routing of delay-loaded system functions: this program's own
// delay-import table (routing_delay_imports.txt) goes through the plug-in's
// DelayLoadHook, as the plug-in's table does.
#include <gtest/gtest.h>
#include <windows.h>

#include <oleauto.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/module_state.h"
#include "hostapi/system_routing.h"
#include "simhost/simhost.h"
#include "support/host_log.h"
#include "support/import_patch.h"
#include "support/probe_call.h"
#include "support/seh_frame.h"

using NoArguments = uint32_t(__stdcall *)();
using TwoArguments = uint32_t(__stdcall *)(uint32_t, uint32_t);
using MessageBoxFunction = int(__stdcall *)(HWND, const char *, const char *, UINT);
using VariantClearFunction = HRESULT(__stdcall *)(VARIANT *);

// The table's IAT entries, their thunks and descriptors, by their generated names.
#define DELAY_IMPORT(type, name, bytes)                                  \
    extern "C" type Import_##name __asm__("__imp__" #name "@" #bytes); \
    extern "C" void Thunk_##name() __asm__("__imp_load__" #name "@" #bytes)
DELAY_IMPORT(NoArguments, GetCurrentProcessId, 0);
DELAY_IMPORT(NoArguments, HostSuppliedFunction, 0);
DELAY_IMPORT(NoArguments, ExecutableSuppliedFunction, 0);
DELAY_IMPORT(NoArguments, NowhereSuppliedFunction, 0);
DELAY_IMPORT(TwoArguments, RegisterProbe, 8);
DELAY_IMPORT(NoArguments, GetCurrentThreadId, 0);
DELAY_IMPORT(NoArguments, NowhereWideFunction, 0);
DELAY_IMPORT(MessageBoxFunction, MessageBoxA, 16);
DELAY_IMPORT(VariantClearFunction, VariantClear, 4);
#undef DELAY_IMPORT
extern "C" const ImgDelayDescr DelayDescriptorUser32 __asm__("__DELAY_IMPORT_DESCRIPTOR_USER32");
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC *entry);

constexpr uint32_t ExecutableSuppliedResult = 0xE8E0C0DE;
extern "C" __declspec(dllexport) uint32_t ExecutableSuppliedFunction() { return ExecutableSuppliedResult; }

namespace {

constexpr DWORD ProcedureNotFound = 0xC06D007F;

// Every lookup the routing and the mechanism make, through this program's
// import of GetProcAddress.
std::vector<std::pair<HMODULE, std::string>> Lookups;
FARPROC(WINAPI *RealGetProcAddress)(HMODULE, LPCSTR);
FARPROC WINAPI RecordingGetProcAddress(HMODULE module, LPCSTR name) {
    Lookups.emplace_back(module, IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name);
    return RealGetProcAddress(module, name);
}

bool LookedUp(const std::string &name) {
    for (const auto &lookup : Lookups)
        if (lookup.second == name) return true;
    return false;
}

HMODULE Kernel32() { return GetModuleHandleA("KERNEL32.dll"); }
void *Address(HMODULE module, const char *name) { return reinterpret_cast<void *>(RealGetProcAddress(module, name)); }

class RoutingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FindHostModule();
        RealGetProcAddress = ReplaceOwnKernel32Import("GetProcAddress", RecordingGetProcAddress);
    }
    static void TearDownTestSuite() { ReplaceOwnKernel32Import("GetProcAddress", RealGetProcAddress); }
    void SetUp() override {
        SimReset();
        StoredHostQuery = SimHostQuery;
        Script().replacesMessageBox = true;
        // Every function unbound again: its first call goes through the hook.
        Import_GetCurrentProcessId = reinterpret_cast<NoArguments>(Thunk_GetCurrentProcessId);
        Import_HostSuppliedFunction = reinterpret_cast<NoArguments>(Thunk_HostSuppliedFunction);
        Import_ExecutableSuppliedFunction = reinterpret_cast<NoArguments>(Thunk_ExecutableSuppliedFunction);
        Import_NowhereSuppliedFunction = reinterpret_cast<NoArguments>(Thunk_NowhereSuppliedFunction);
        Import_RegisterProbe = reinterpret_cast<TwoArguments>(Thunk_RegisterProbe);
        Import_GetCurrentThreadId = reinterpret_cast<NoArguments>(Thunk_GetCurrentThreadId);
        Import_NowhereWideFunction = reinterpret_cast<NoArguments>(Thunk_NowhereWideFunction);
        Import_MessageBoxA = reinterpret_cast<MessageBoxFunction>(Thunk_MessageBoxA);
        Import_VariantClear = reinterpret_cast<VariantClearFunction>(Thunk_VariantClear);
        Lookups.clear();
    }
    void TearDown() override { StoredHostQuery = nullptr; }
    static SimHostScript &Script() { return *SimScript(); }
};

// The alias functions, by where they are found.
enum class Owner { Kernel32, Host, Executable, Nobody };
struct AliasCase {
    const char *name;
    const char *module;
    NoArguments *entry;
    Owner owner;
};

NoArguments *CalledEntry;
uint32_t CalledResult;
void CallEntry(void *) { CalledResult = (*CalledEntry)(); }

class AliasRouteTest : public RoutingTest, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(AliasRouteTest, BindsTheFirstOwnerInOrderAndNeverAsksTheHost) {
    const AliasCase &c = GetParam();
    CalledEntry = c.entry;
    SehCatch caught{};
    int raised = CallEndingOnException(CallEntry, nullptr, &caught);

    HMODULE executable = GetModuleHandleA(nullptr);
    std::vector<HMODULE> searched;
    for (const auto &lookup : Lookups)
        if (lookup.second == c.name) searched.push_back(lookup.first);
    std::vector<SimCall> queries = HostCallsOf(SimQueryCall);
    std::vector<SimCall> boxes = HostCallsOf(SimMessageBoxCall);
    switch (c.owner) {
    case Owner::Kernel32:
        EXPECT_EQ(raised, 0);
        EXPECT_EQ(reinterpret_cast<void *>(*c.entry), Address(Kernel32(), c.name));
        EXPECT_EQ(CalledResult, reinterpret_cast<NoArguments>(Address(Kernel32(), c.name))());
        EXPECT_EQ(searched, std::vector<HMODULE>{Kernel32()});
        EXPECT_TRUE(queries.empty());
        break;
    case Owner::Host:
        EXPECT_EQ(raised, 0);
        EXPECT_EQ(reinterpret_cast<void *>(*c.entry), Address(HostModule, c.name));
        EXPECT_EQ(CalledResult, SimHostSuppliedResult);
        EXPECT_EQ(searched, (std::vector<HMODULE>{Kernel32(), HostModule}));
        EXPECT_TRUE(queries.empty());
        break;
    case Owner::Executable:
        EXPECT_EQ(raised, 0);
        EXPECT_EQ(reinterpret_cast<void *>(*c.entry), Address(executable, c.name));
        EXPECT_EQ(CalledResult, ExecutableSuppliedResult);
        EXPECT_EQ(searched, (std::vector<HMODULE>{Kernel32(), HostModule, executable}));
        EXPECT_TRUE(queries.empty());
        break;
    case Owner::Nobody: {
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(caught.code, ProcedureNotFound);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].args[0], 0u);
        EXPECT_EQ(std::string(boxes[0].text[0]), std::string("Nie znaleziono\n") + c.name + "\nfrom " + c.module);
        EXPECT_EQ(std::string(boxes[0].text[1]), "Blad wtyczki");
        EXPECT_EQ(boxes[0].args[3], static_cast<uint32_t>(MB_ICONINFORMATION));
        // The host is asked for MessageBoxA alone, by the window-system route.
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(std::string(queries[0].text[0]), "MessageBoxA");
        break;
    }
    }
    if (c.owner != Owner::Nobody) {
        EXPECT_TRUE(boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, AliasRouteTest, ::testing::Values(
    AliasCase{"GetCurrentProcessId", "32DOS.dll", &Import_GetCurrentProcessId, Owner::Kernel32},
    AliasCase{"GetCurrentThreadId", "9XUNI.dll", &Import_GetCurrentThreadId, Owner::Kernel32},
    AliasCase{"HostSuppliedFunction", "32DOS.dll", &Import_HostSuppliedFunction, Owner::Host},
    AliasCase{"ExecutableSuppliedFunction", "32DOS.dll", &Import_ExecutableSuppliedFunction, Owner::Executable},
    AliasCase{"NowhereSuppliedFunction", "32DOS.dll", &Import_NowhereSuppliedFunction, Owner::Nobody},
    AliasCase{"NowhereWideFunction", "9XUNI.dll", &Import_NowhereWideFunction, Owner::Nobody}),
    [](const auto &info) { return std::string(info.param.name); });

// The caller may have loaded ecx and edx for the function: the first call,
// through the thunk and the binding, enters it with them as the caller left
// them, as every later call does.
TEST_F(RoutingTest, TheFunctionFindsTheCallersRegistersAndStackOnTheFirstCallAndAfter) {
    void *probe = Address(GetModuleHandleA(nullptr), "RegisterProbe");
    ASSERT_NE(probe, nullptr);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call == 0 ? "first call, through the thunk" : "later call");
        void (*target)() = call == 0 ? Thunk_RegisterProbe : reinterpret_cast<void (*)()>(Import_RegisterProbe);
        ProbeCall seen{};
        EXPECT_EQ(CallWithKnownRegisters(target, &seen), 0x600DCA11u);
        ExpectCallersFrame(seen, *SimProbe());
        EXPECT_EQ(seen.espAfter, seen.argumentsEsp + 8);
        EXPECT_EQ(reinterpret_cast<void *>(Import_RegisterProbe), probe);
    }
}

TEST_F(RoutingTest, MessageBoxABindsTheHostsReplacementWithoutLookingUpTheSystems) {
    SimQueueAnswer(SimMessageBoxCall, IDRETRY);
    EXPECT_EQ(Import_MessageBoxA(nullptr, "text", "caption", MB_YESNO), IDRETRY);
    std::vector<SimCall> queries = HostCallsOf(SimQueryCall);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].args[0], static_cast<uint32_t>(HostQueryReplacement));
    EXPECT_EQ(std::string(queries[0].text[0]), "MessageBoxA");
    EXPECT_FALSE(LookedUp("MessageBoxA"));
    std::vector<SimCall> boxes = HostCallsOf(SimMessageBoxCall);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::string(boxes[0].text[0]), "text");
    EXPECT_EQ(std::string(boxes[0].text[1]), "caption");
    EXPECT_EQ(boxes[0].args[3], static_cast<uint32_t>(MB_YESNO));

    // Bound for good: the next call goes straight to the host's function.
    SimClearCalls();
    EXPECT_EQ(Import_MessageBoxA(nullptr, "again", "caption", MB_OK), IDOK);
    EXPECT_TRUE(HostCallsOf(SimQueryCall).empty());
    EXPECT_EQ(HostCallsOf(SimMessageBoxCall).size(), 1u);
}

TEST_F(RoutingTest, MessageBoxABindsTheSystemsWhenTheHostOffersNone) {
    Script().replacesMessageBox = false;
    FARPROC bound = __delayLoadHelper2(&DelayDescriptorUser32, reinterpret_cast<FARPROC *>(&Import_MessageBoxA));
    EXPECT_EQ(reinterpret_cast<void *>(bound), Address(GetModuleHandleA("USER32.dll"), "MessageBoxA"));
    EXPECT_EQ(reinterpret_cast<void *>(Import_MessageBoxA), reinterpret_cast<void *>(bound));
    EXPECT_EQ(HostCallsOf(SimQueryCall).size(), 1u);
}

TEST_F(RoutingTest, BeforeTheFirstAttachAWindowSystemFunctionIsTheSystemsOwn) {
    StoredHostQuery = nullptr;
    HMODULE user32 = LoadLibraryA("USER32.dll");
    EXPECT_EQ(reinterpret_cast<void *>(RouteSystemFunction(user32, "USER32.dll", reinterpret_cast<uintptr_t>("MessageBoxA"))),
              Address(user32, "MessageBoxA"));
    EXPECT_EQ(SimCallCount(), 0);
}

// RouteSystemFunction by module name: which names take the window-system
// route (the host asked, its answer bound), which the alias route, and which
// are left to the mechanism.
struct ModuleCase {
    const char *module;
    bool asksHost;
};

class ModuleRouteTest : public RoutingTest, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ModuleRouteTest, OnlyGdi32AndUser32InAnyCaseAskTheHost) {
    const ModuleCase &c = GetParam();
    FARPROC answer = RouteSystemFunction(nullptr, c.module, reinterpret_cast<uintptr_t>("MessageBoxA"));
    std::vector<SimCall> queries = HostCallsOf(SimQueryCall);
    if (c.asksHost) {
        EXPECT_NE(answer, nullptr);
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_EQ(reinterpret_cast<intptr_t>(answer), SimHostQuery(HostQueryReplacement, reinterpret_cast<intptr_t>("MessageBoxA")));
    } else {
        EXPECT_EQ(answer, nullptr);
        EXPECT_TRUE(queries.empty());
        EXPECT_TRUE(Lookups.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ModuleRouteTest, ::testing::Values(
    ModuleCase{"USER32.dll", true}, ModuleCase{"USER32.DLL", true}, ModuleCase{"user32.dll", true},
    ModuleCase{"GDI32.dll", true}, ModuleCase{"gdi32.DLL", true},
    ModuleCase{"KERNEL32.dll", false}, ModuleCase{"OLEAUT32.dll", false}, ModuleCase{"USER32", false},
    ModuleCase{"", false}),
    [](const auto &info) {
        std::string name;
        for (const char *p = info.param.module; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name.empty() ? std::string("Empty") : name;
    });

TEST_F(RoutingTest, ImportsByOrdinalAreLeftToTheMechanism) {
    for (const char *module : {"USER32.dll", "GDI32.DLL", "32DOS.dll", "9XUNI.dll", "OLEAUT32.dll"}) {
        SCOPED_TRACE(module);
        EXPECT_EQ(RouteSystemFunction(Kernel32(), module, 9), nullptr);
    }
    EXPECT_EQ(SimCallCount(), 0);

    // OLEAUT32's VariantClear, ordinal 9, through the table: the mechanism's own lookup.
    VARIANT empty;
    empty.vt = VT_EMPTY;
    EXPECT_EQ(Import_VariantClear(&empty), S_OK);
    HMODULE oleaut32 = GetModuleHandleA("OLEAUT32.dll");
    ASSERT_NE(oleaut32, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(Import_VariantClear), Address(oleaut32, MAKEINTRESOURCEA(9)));
    std::vector<std::string> inOleaut32;
    for (const auto &lookup : Lookups)
        if (lookup.first == oleaut32) inOleaut32.push_back(lookup.second);
    EXPECT_EQ(inOleaut32, std::vector<std::string>{"#9"});
    EXPECT_EQ(SimCallCount(), 0);
}

struct AliasNameCase {
    const char *module;
    bool alias;
};

class MapAliasModuleTest : public RoutingTest, public ::testing::WithParamInterface<AliasNameCase> {};

TEST_P(MapAliasModuleTest, AnswersKernel32ForTheTwoAliasesExactlyAsWritten) {
    const AliasNameCase &c = GetParam();
    EXPECT_EQ(MapAliasModule(c.module), c.alias ? Kernel32() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Names, MapAliasModuleTest, ::testing::Values(
    AliasNameCase{"32DOS.dll", true}, AliasNameCase{"9XUNI.dll", true},
    AliasNameCase{"32dos.dll", false}, AliasNameCase{"9XUNI.DLL", false}, AliasNameCase{"32DOS", false},
    AliasNameCase{"KERNEL32.dll", false}, AliasNameCase{"USER32.dll", false}, AliasNameCase{"OLEAUT32.dll", false},
    AliasNameCase{"", false}));

TEST_F(RoutingTest, HookAnswersNullToEveryNotificationButTheTwoItRoutes) {
    DelayLoadInfo info{};
    info.cb = sizeof info;
    info.szDll = "32DOS.dll";
    info.dlp.fImportByName = TRUE;
    info.dlp.szProcName = "GetCurrentProcessId";
    info.hmodCur = Kernel32();
    for (unsigned notification : {0u, 3u, 4u, 5u, 6u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(notification);
        EXPECT_EQ(DelayLoadHook(notification, &info), nullptr);
    }
    EXPECT_EQ(reinterpret_cast<HMODULE>(DelayLoadHook(dliNotePreLoadLibrary, &info)), Kernel32());
    EXPECT_EQ(reinterpret_cast<void *>(DelayLoadHook(dliNotePreGetProcAddress, &info)), Address(Kernel32(), "GetCurrentProcessId"));
    EXPECT_EQ(SimCallCount(), 0);
}

TEST_F(RoutingTest, ANotFoundMessageForAVeryLongNameIsCutToItsBuffer) {
    std::string name(200, 'N');
    EXPECT_EQ(RouteSystemFunction(Kernel32(), "9XUNI.dll", reinterpret_cast<uintptr_t>(name.c_str())), nullptr);
    std::vector<SimCall> boxes = HostCallsOf(SimMessageBoxCall);
    ASSERT_EQ(boxes.size(), 1u);
    std::string text = boxes[0].text[0];
    EXPECT_EQ(text.size(), 207u);
    EXPECT_EQ(text, "Nie znaleziono\n" + name.substr(0, 207 - 21 - 9) + "\nfrom 9XUNI.dll");
}

}  // namespace
