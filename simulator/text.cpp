#include "simulator/text.h"

#include <algorithm>
#include <cstdio>

#include "hostapi/mazovia.h"

bool Utf8ToMazovia(std::string_view utf8, std::string &mazovia, std::string &error) {
    mazovia.assign(utf8.size(), '\0');
    Utf8ToMazoviaResult result = Utf8ToMazovia(utf8.data(), utf8.size(), mazovia.data());
    mazovia.resize(result.count);
    if (result.fault == Utf8ToMazoviaResult::None) return true;
    if (result.fault == Utf8ToMazoviaResult::NotUtf8)
        error = "invalid UTF-8 at byte " + std::to_string(result.at + 1);
    else
        error = "'" + std::string(utf8.substr(result.at, result.length)) + "' has no Mazovia form";
    mazovia.clear();
    return false;
}

std::string ShowMazovia(std::string_view mazovia) {
    return ToUtf8<std::string>(mazovia, HostCodePage::Mazovia, Utf8ForDisplayLines);
}

std::string ShowWindows1250(std::string_view windows1250) {
    return ToUtf8<std::string>(windows1250, HostCodePage::Windows1250, Utf8ForDisplayLines);
}

std::string Hex(std::string_view bytes) {
    std::string hex;
    for (char c : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        if (!hex.empty()) hex += ' ';
        hex += two;
    }
    return hex;
}

std::string Excerpt(std::string_view utf8) { return Excerpt(utf8, utf8.size()); }

std::string Excerpt(std::string_view first, std::uint64_t bytes) {
    constexpr std::size_t Whole = 64, Shown = 40;
    if (bytes <= Whole && first.size() == bytes) return std::string(first);
    std::size_t cut = std::min(Shown, first.size());
    while (cut > 0 && cut < first.size() && (static_cast<unsigned char>(first[cut]) & 0xC0) == 0x80) --cut;
    return std::string(first.substr(0, cut)) + "... (" + std::to_string(bytes) + " bytes)";
}
