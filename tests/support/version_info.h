// A version resource (VS_VERSIONINFO) read from its bytes, as a PE dumper
// reads it: the fixed numbers, the string tables and the translations.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct VersionInfo {
    VS_FIXEDFILEINFO fixed;
    // Each StringFileInfo table by its name ("041504B0": language, code
    // page), its values in UTF-8.
    std::map<std::string, std::map<std::string, std::string>> strings;
    // VarFileInfo's Translation: each language in the low half, its code page in the high.
    std::vector<uint32_t> translations;
};

// Empty when the bytes are not a well-formed VS_VERSIONINFO.
std::optional<VersionInfo> ReadVersionInfo(const std::vector<unsigned char> &bytes);

std::string Utf8Of(const std::wstring &text);
