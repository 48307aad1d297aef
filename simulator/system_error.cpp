#include "simulator/system_error.h"

std::string SystemErrorText(DWORD code) {
    char words[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), words, sizeof words, nullptr);
    // The system ends its words with a full stop and a line end.
    while (length > 0 && (words[length - 1] == '\n' || words[length - 1] == '\r' || words[length - 1] == '.' ||
                          words[length - 1] == ' '))
        --length;
    std::string number = "Windows error " + std::to_string(code);
    return length > 0 ? std::string(words, length) + " (" + number + ")" : number;
}
