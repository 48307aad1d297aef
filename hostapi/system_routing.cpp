#include "hostapi/system_routing.h"

#include "hostapi/delay_calls.h"
#include "hostapi/module_state.h"
#include "hostapi/text_format.h"

namespace {

constexpr char AliasWide[] = "9XUNI.dll";
constexpr char AliasDos[] = "32DOS.dll";
// "Nie znaleziono\n%s\nfrom %s", with the function name cut where it would
// push the module's name out of the text.
constexpr char NotFoundFormat[] = "Nie znaleziono\n%.*s\nfrom %s";
constexpr int NotFoundFixedChars = 21;
constexpr std::size_t NotFoundRoom = 208;
constexpr char NotFoundCaption[] = "Blad wtyczki";

bool IsAlias(const char *moduleName) {
    return lstrcmpA(moduleName, AliasDos) == 0 || lstrcmpA(moduleName, AliasWide) == 0;
}

// An alias function: KERNEL32's (module), else the host's, else the main
// executable's export of that name; null when none has it.
FARPROC FindAliasFunction(HMODULE module, const char *name) {
    if (FARPROC found = GetProcAddress(module, name)) return found;
    if (HostModule != nullptr)
        if (FARPROC found = GetProcAddress(HostModule, name)) return found;
    HMODULE executable = GetModuleHandleA(nullptr);
    return executable != nullptr ? GetProcAddress(executable, name) : nullptr;
}

}  // namespace

// The mechanism reads its hook from here; declared extern "C" by delayimp.h.
PfnDliHook __pfnDliNotifyHook2 = DelayLoadHook;

extern "C" FARPROC WINAPI DelayLoadHook(unsigned notification, PDelayLoadInfo info) {
    switch (notification) {
    case dliNotePreLoadLibrary:
        return reinterpret_cast<FARPROC>(MapAliasModule(info->szDll));
    case dliNotePreGetProcAddress:
        return RouteSystemFunction(info->hmodCur, info->szDll,
                                   info->dlp.fImportByName ? reinterpret_cast<uintptr_t>(info->dlp.szProcName)
                                                           : info->dlp.dwOrdinal);
    default:
        return nullptr;
    }
}

HMODULE MapAliasModule(const char *moduleName) {
    // The module already loaded, without a reference of the plug-in's own.
    return IsAlias(moduleName) ? GetModuleHandleA("KERNEL32.dll") : nullptr;
}

FARPROC RouteSystemFunction(HMODULE module, const char *moduleName, uintptr_t nameOrOrdinal) {
    if (nameOrOrdinal < 0x10000) return nullptr;
    auto name = reinterpret_cast<const char *>(nameOrOrdinal);
    if (lstrcmpiA(moduleName, "GDI32.DLL") == 0 || lstrcmpiA(moduleName, "USER32.DLL") == 0) {
        // Before the first attach there is no host to ask: the system's own.
        FARPROC replacement = nullptr;
        if (StoredHostQuery != nullptr)
            replacement = reinterpret_cast<FARPROC>(StoredHostQuery(HostQueryReplacement, reinterpret_cast<intptr_t>(name)));
        return replacement != nullptr ? replacement : GetProcAddress(module, name);
    }
    if (IsAlias(moduleName)) {
        FARPROC found = FindAliasFunction(module, name);
        if (found == nullptr) {
            char text[NotFoundRoom];
            int nameRoom = static_cast<int>(sizeof text) - 1 - NotFoundFixedChars - lstrlenA(moduleName);
            FormatText(text, sizeof text, NotFoundFormat, nameRoom > 0 ? nameRoom : 0, name, moduleName);
            MessageBoxAEntry(nullptr, text, NotFoundCaption, MB_ICONINFORMATION);
        }
        return found;
    }
    return nullptr;
}
