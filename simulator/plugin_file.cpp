#include "simulator/plugin_file.h"

#include <windows.h>

#include <bcrypt.h>
#include <winver.h>

#include <cstdio>
#include <vector>

#include "simulator/system_error.h"
#include "simulator/text.h"
#include "simulator/wide_text.h"

std::wstring PluginPath(const std::string &named) {
    std::wstring path;
    if (named.empty()) {
        // The folder the loader searches first for a name without a path.
        std::vector<wchar_t> program(MAX_PATH);
        while (GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())) == program.size())
            program.resize(program.size() * 2);
        path = program.data();
        path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"kvx_manager.dll";
    } else {
        path = Wide(named);
    }
    // Full, with back slashes, as the loader wants a path: a relative one
    // would be looked for along the search path.
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
    return full;
}

std::string PluginVersion(const std::wstring &path) {
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return "no version resource";
    struct Translation {
        WORD language, codePage;
    } *translations = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations), &length))
        for (UINT i = 0; i < length / sizeof *translations; ++i) {
            wchar_t key[64];
            std::swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[i].language,
                          translations[i].codePage);
            wchar_t *text = nullptr;
            UINT textLength = 0;
            if (VerQueryValueW(info.data(), key, reinterpret_cast<void **>(&text), &textLength) && textLength > 1)
                return "version " + Utf8(text);
        }
    VS_FIXEDFILEINFO *fixed = nullptr;
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || fixed == nullptr)
        return "no version resource";
    char version[64];
    std::snprintf(version, sizeof version, "version %u.%u.%u.%u", unsigned{HIWORD(fixed->dwFileVersionMS)},
                  unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                  unsigned{LOWORD(fixed->dwFileVersionLS)});
    return version;
}

std::string FileSha256(const std::wstring &path, std::string &error) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "it is a folder, not a file";
        return "";
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(GetLastError());
        return "";
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    bool done = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
                BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    if (!done) error = "the system's SHA-256 (bcrypt) is not available";
    std::vector<unsigned char> chunk(1 << 16);
    for (DWORD got = 0; done;) {
        if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
            error = SystemErrorText(GetLastError());
            done = false;
        } else if (got == 0) {
            break;
        } else {
            done = BCRYPT_SUCCESS(BCryptHashData(hash, chunk.data(), got, 0));
        }
    }
    done = done && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    CloseHandle(file);
    if (!done) {
        if (error.empty()) error = "the system's SHA-256 (bcrypt) failed";
        return "";
    }
    std::string hex;
    for (unsigned char byte : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}
