#include "support/system_boxes.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

int Expecting;

// The answer that ends the box whatever its buttons: the one that declines
// or lets pass where there is one.
int Closing(HWND box) {
    for (int answer : {IDCANCEL, IDNO, IDIGNORE, IDOK, IDABORT})
        if (GetDlgItem(box, answer) != nullptr) return answer;
    return IDCANCEL;
}

LRESULT CALLBACK FailOnBox(int code, WPARAM wparam, LPARAM lparam) {
    auto box = reinterpret_cast<HWND>(wparam);
    if (code == HCBT_ACTIVATE && Expecting == 0 && IsSystemBox(box) && GetPropA(box, "unexpected") == nullptr) {
        SetPropA(box, "unexpected", reinterpret_cast<HANDLE>(1));
        SystemBox seen = ReadSystemBox(box);
        ADD_FAILURE() << "a system message box appeared that no test expects: \"" << seen.caption << "\": "
                      << seen.text;
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(Closing(box), BN_CLICKED), 0);
    }
    if (code == HCBT_DESTROYWND && IsSystemBox(box)) RemovePropA(box, "unexpected");
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

bool IsSystemBox(HWND window) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    return std::strcmp(className, "#32770") == 0;
}

SystemBox ReadSystemBox(HWND box) {
    char caption[256] = {}, text[1024] = {};
    GetWindowTextA(box, caption, sizeof caption);
    for (HWND child = nullptr; (child = FindWindowExA(box, child, "Static", nullptr)) != nullptr;) {
        char childText[sizeof text] = {};
        if (GetWindowTextA(child, childText, sizeof childText) > static_cast<int>(std::strlen(text)))
            std::memcpy(text, childText, sizeof text);
    }
    return {caption, text, GetDlgItem(box, IDABORT) && GetDlgItem(box, IDRETRY) && GetDlgItem(box, IDIGNORE)};
}

void FailOnUnexpectedSystemBoxes() { SetWindowsHookExA(WH_CBT, FailOnBox, nullptr, GetCurrentThreadId()); }

ExpectedSystemBoxes::ExpectedSystemBoxes() { ++Expecting; }
ExpectedSystemBoxes::~ExpectedSystemBoxes() { --Expecting; }
