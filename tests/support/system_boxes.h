// The system's real message boxes in a test program. A box that a test does
// not expect (the plug-in reached the system's MessageBoxA where the host's
// should have answered) fails that test at once, naming the box, and is
// answered so that the test goes on; otherwise it would wait for a person
// until the run's time-out.
#pragma once
#include <windows.h>

#include <string>

struct SystemBox {
    std::string caption, text;
    bool abortRetryIgnore;
};

// Whether the window is a message box (the dialog class).
bool IsSystemBox(HWND window);
// Its caption, its message (the longest static text) and its buttons.
SystemBox ReadSystemBox(HWND box);

// Watches this thread's boxes from now on (test_main calls it).
void FailOnUnexpectedSystemBoxes();

// While one lives, the boxes of this thread are the test's own to answer.
class ExpectedSystemBoxes {
public:
    ExpectedSystemBoxes();
    ~ExpectedSystemBoxes();
    ExpectedSystemBoxes(const ExpectedSystemBoxes &) = delete;
    ExpectedSystemBoxes &operator=(const ExpectedSystemBoxes &) = delete;
};
