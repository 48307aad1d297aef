// tarvik-sim: hosts the plug-in the way the host program does, on the
// simulated host, and shows what the plug-in did.
#include <windows.h>

#include <cstdio>
#include <string>

#include "simhost/simhost.h"

namespace {

using PluginEntryFunction = int32_t HOST_CALLEE_POPS (*)(HostQuery query, char *titleBuffer);

// Shows a Mazovia text on the console, the control bytes as \xNN.
std::string Printable(const char *text) {
    static const char *const Letters[][2] = {
        {"\x86", "ą"}, {"\x8D", "ć"}, {"\x91", "ę"}, {"\x92", "ł"}, {"\xA4", "ń"}, {"\xA2", "ó"},
        {"\x9E", "ś"}, {"\xA6", "ź"}, {"\xA7", "ż"}, {"\x8F", "Ą"}, {"\x95", "Ć"}, {"\x90", "Ę"},
        {"\x9C", "Ł"}, {"\xA5", "Ń"}, {"\xA3", "Ó"}, {"\x98", "Ś"}, {"\xA0", "Ź"}, {"\xA1", "Ż"}};
    std::string shown;
    for (const char *p = text; *p; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        std::string piece(1, *p);
        if (byte == '\n') {
            piece = "\\n";
        } else if (byte < 0x20 || byte >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            piece = hex;
            for (const auto &letter : Letters)
                if (byte == static_cast<unsigned char>(letter[0][0])) piece = letter[1];
        }
        shown += piece;
    }
    return shown;
}

void ShowHostCalls(int from) {
    for (int i = from; i < SimCallCount(); ++i) {
        const SimCall &call = *SimCallAt(i);
        if (call.ordinal == SimQueryCall) {
            std::printf("  query(%d, %d)\n", static_cast<int>(call.args[0]), static_cast<int>(call.args[1]));
            continue;
        }
        std::printf("  host service %d", static_cast<int>(call.ordinal));
        for (const char *text : call.text)
            if (text[0] != '\0') std::printf("  \"%s\"", Printable(text).c_str());
        std::printf("\n");
    }
}

}  // namespace

int main() {
    HMODULE plugin = LoadLibraryA("kvx_manager.dll");
    if (plugin == nullptr) {
        std::fprintf(stderr, "tarvik-sim: cannot load kvx_manager.dll (error %lu)\n", GetLastError());
        return 1;
    }
    auto entry = reinterpret_cast<PluginEntryFunction>(
        reinterpret_cast<void *>(GetProcAddress(plugin, MAKEINTRESOURCEA(30001))));
    if (entry == nullptr) {
        std::fprintf(stderr, "tarvik-sim: kvx_manager.dll has no export 30001\n");
        return 1;
    }

    char title[64] = {};
    std::printf("attach:\n");
    int32_t attached = entry(SimHostQuery, title);
    ShowHostCalls(0);
    std::printf("  -> %d, title \"%s\"\n", static_cast<int>(attached), Printable(title).c_str());

    int before = SimCallCount();
    std::printf("detach:\n");
    int32_t detached = entry(nullptr, nullptr);
    ShowHostCalls(before);
    std::printf("  -> %d\n", static_cast<int>(detached));
    FreeLibrary(plugin);
    return attached == 0 ? 0 : 2;
}
