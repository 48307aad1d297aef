#include "simhost/state.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

SimHostScript Script;
bool BlocksStartAtGuard;

namespace {

std::vector<SimCall> Calls;
void (*Observe)(void *, const SimCall *);
void *ObserveContext;
void (*ObserveAnswer)(void *, int32_t, int32_t);
void *ObserveAnswerContext;
std::map<int32_t, std::deque<int32_t>> Answers;
std::map<std::pair<std::string, std::string>, std::string> Settings;
unsigned char *Descriptor;
unsigned char *Descriptors[2];  // by where the blocks lie, kept until unload
// The descriptor holds every member that the plug-in touches.
static_assert(SimDescriptorSize >= TableHandlerOffset + sizeof(TableHandler));

}  // namespace

SimCall Call(int32_t ordinal, std::initializer_list<uint32_t> args) {
    SimCall call;
    std::memset(&call, 0, offsetof(SimCall, text));
    call.ordinal = ordinal;
    for (uint32_t value : args) {
        if (call.argCount == SimMaxArgs) break;
        call.args[call.argCount++] = value;
    }
    for (char *text : call.text) text[0] = '\0';
    return call;
}

bool Recording() { return Script.recordCalls || Observe != nullptr; }

void SetText(SimCall &call, int index, const char *text) {
    if (text == nullptr || !Recording()) return;
    std::strncpy(call.text[index], text, SimTextRoom - 1);
    call.text[index][SimTextRoom - 1] = '\0';
}

void Publish(const SimCall &call) {
    if (Script.recordCalls) Calls.push_back(call);
    if (Observe != nullptr) Observe(ObserveContext, &call);
}

int32_t NextAnswer(int32_t ordinal, int32_t fallback) {
    auto found = Answers.find(ordinal);
    if (found == Answers.end() || found->second.empty()) return fallback;
    int32_t answer = found->second.front();
    found->second.pop_front();
    return answer;
}

int32_t Answered(int32_t ordinal, int32_t answer) {
    if (ObserveAnswer != nullptr) ObserveAnswer(ObserveAnswerContext, ordinal, answer);
    return answer;
}

}  // namespace sim

using namespace sim;

SIMHOST_API SimHostScript *SimScript() { return &Script; }

SIMHOST_API void SimQueueAnswer(int32_t ordinal, int32_t answer) { Answers[ordinal].push_back(answer); }

SIMHOST_API int SimCallCount() { return static_cast<int>(Calls.size()); }

SIMHOST_API const SimCall *SimCallAt(int index) {
    if (index < 0 || index >= static_cast<int>(Calls.size())) return nullptr;
    return &Calls[index];
}

SIMHOST_API void SimClearCalls() { Calls.clear(); }

SIMHOST_API void SimSetCallObserver(void (*observe)(void *context, const SimCall *call), void *context) {
    Observe = observe;
    ObserveContext = context;
}

SIMHOST_API void SimSetAnswerObserver(void (*answered)(void *context, int32_t ordinal, int32_t answer),
                                      void *context) {
    ObserveAnswer = answered;
    ObserveAnswerContext = context;
}

SIMHOST_API void *SimGuardedBlock(std::size_t size) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::size_t page = system.dwPageSize;
    std::size_t pages = (size + page - 1) / page;
    auto *base = static_cast<unsigned char *>(
        VirtualAlloc(nullptr, (pages + 2) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base == nullptr) return nullptr;
    DWORD before;
    VirtualProtect(base, page, PAGE_NOACCESS, &before);
    VirtualProtect(base + (pages + 1) * page, page, PAGE_NOACCESS, &before);
    return BlocksStartAtGuard ? base + page : base + (pages + 1) * page - size;
}

SIMHOST_API void SimPlaceBlocksAtGuardBefore(bool atGuardBefore) { BlocksStartAtGuard = atGuardBefore; }

SIMHOST_API unsigned char *SimRegisterDescriptor() { return Descriptor; }

SIMHOST_API void SimSetSetting(const char *section, const char *key, const char *text) {
    if (text == nullptr)
        Settings.erase({section, key});
    else
        Settings[{section, key}] = text;
}

SIMHOST_API const char *SimGetSetting(const char *section, const char *key) {
    auto found = Settings.find({section, key});
    return found == Settings.end() ? nullptr : found->second.c_str();
}

SIMHOST_API void SimReset() {
    Script = SimHostScript{};
    Script.capabilityFlags = HostCapabilityRequired;
    std::strcpy(Script.buildDate, SimDefaultBuildDate);
    Script.boxAnswer = HostAnswerYes;
    Script.recordCalls = true;
    Script.registerNumber = 1;
    Script.cursorFill = 0xC5;
    Calls.clear();
    Observe = nullptr;
    ObserveContext = nullptr;
    ObserveAnswer = nullptr;
    ObserveAnswerContext = nullptr;
    Answers.clear();
    Settings.clear();
    ResetSettingsRead();
    ResetTable();
    ResetLink();

    unsigned char *&placed = Descriptors[BlocksStartAtGuard];
    if (placed == nullptr) placed = static_cast<unsigned char *>(SimGuardedBlock(SimDescriptorSize));
    Descriptor = placed;
    for (std::size_t i = 0; i < SimDescriptorSize; ++i) Descriptor[i] = static_cast<unsigned char>(0xC0 + i % 64);
    std::memcpy(Descriptor + TableVersionOffset, &RegisterTableVersion, sizeof RegisterTableVersion);
    TableHandler handler = SimHostTableHandler;
    std::memcpy(Descriptor + TableHandlerOffset, &handler, sizeof handler);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SimReset();
    return TRUE;
}
