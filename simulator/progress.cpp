#include "simulator/progress.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// How long a transfer or a wait runs before the line shows, how often it is
// drawn, and how long it keeps away after a line of the trace.
constexpr uint64_t TransferShownAfterMs = 3000;
constexpr uint64_t WaitShownAfterMs = 1000;
constexpr uint64_t DrawEveryMs = 250;
constexpr uint64_t QuietAfterTraceMs = 300;

enum class Screen { None, Console, Terminal };
Screen Where = Screen::None;
HANDLE Err;
int32_t Total, Sent;
uint64_t FirstSentAt, WaitingSince, LastDrawn, LastTraced;
int64_t WaitLimitMs;
bool Waiting;
std::size_t Drawn;  // the length of the line on the screen; 0 when none
std::size_t Width;  // of the screen, in characters

void Write(const std::string &text) {
    DWORD written;
    if (Where == Screen::Console) {
        std::wstring wide(text.begin(), text.end());  // ASCII only
        WriteConsoleW(Err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(Err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

std::string Seconds(uint64_t ms) { return std::to_string((ms + 500) / 1000) + " s"; }

std::string Line(uint64_t now) {
    char rate[32] = "";
    std::string left;
    uint64_t elapsed = now - FirstSentAt;
    if (Sent > 0 && elapsed > 0) {
        double perSecond = Sent * 1000.0 / elapsed;
        std::snprintf(rate, sizeof rate, perSecond >= 100 ? ", %.0f/s" : ", %.1f/s", perSecond);
        if (Total > Sent) left = ", ~" + Seconds(static_cast<uint64_t>((Total - Sent) / perSecond * 1000)) + " left";
    }
    std::string line = "  progress: " + std::to_string(Sent) + "/" + std::to_string(Total) + " records" + rate + left;
    if (Waiting && now - WaitingSince >= WaitShownAfterMs)
        line += "; record " + std::to_string(Sent) + "'s answer: " + Seconds(now - WaitingSince) + " of " +
                Seconds(static_cast<uint64_t>(WaitLimitMs));
    // Within one row of the screen, or the return would not reach its start.
    if (line.size() >= Width) line.resize(Width - 1);
    return line;
}

}  // namespace

void ProgressStart(int32_t total) {
    Err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    Where = GetConsoleMode(Err, &mode)              ? Screen::Console
          : GetFileType(Err) == FILE_TYPE_CHAR      ? Screen::Terminal
                                                    : Screen::None;
    CONSOLE_SCREEN_BUFFER_INFO screen;
    // A terminal that is no console does not say: the narrowest in use.
    Width = Where == Screen::Console && GetConsoleScreenBufferInfo(Err, &screen)
                ? std::max<std::size_t>(screen.srWindow.Right - screen.srWindow.Left + 1, 20)
                : 80;
    Total = total;
    Sent = 0;
    Waiting = false;
    Drawn = 0;
}

void ProgressSent(int32_t sent) {
    if (Where == Screen::None) return;
    Sent = sent;
    if (sent == 1) FirstSentAt = GetTickCount64();
    ProgressTick();
}

void ProgressWaitStart(int64_t limitMs) {
    if (Where == Screen::None) return;
    Waiting = true;
    WaitLimitMs = limitMs;
    WaitingSince = GetTickCount64();
}

void ProgressWaitEnd() { Waiting = false; }

void ProgressTick() {
    if (Where == Screen::None || Sent == 0) return;
    uint64_t now = GetTickCount64();
    bool due = now - FirstSentAt >= TransferShownAfterMs || (Waiting && now - WaitingSince >= WaitShownAfterMs);
    if (!due || now - LastDrawn < DrawEveryMs || now - LastTraced < QuietAfterTraceMs) return;
    std::string line = Line(now);
    // Blanks over what a longer line before left.
    std::size_t shown = line.size();
    if (line.size() < Drawn) line.append(Drawn - line.size(), ' ');
    Write("\r" + line + "\r");
    Drawn = shown;
    LastDrawn = now;
}

void ProgressClear() {
    if (Where == Screen::None) return;
    LastTraced = GetTickCount64();
    if (Drawn == 0) return;
    Write("\r" + std::string(Drawn, ' ') + "\r");
    Drawn = 0;
}

void ProgressEnd() {
    ProgressClear();
    Where = Screen::None;
}
