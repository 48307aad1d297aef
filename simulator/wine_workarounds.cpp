#include "simulator/wine_workarounds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "simulator/stop.h"
#include "simulator/text_file.h"

namespace {

// The console's reader: it reads only while a question wants a line.
HANDLE Reader, LineWanted, LineReady, ReadingEnds;
TypedLine PendingLine;
bool PendingEnd;
bool LineAsked;   // the thread was asked for a line that no question has taken yet
bool InputEnded;  // the end of the input stays the end for every later question

DWORD WINAPI ReadLines(void *) {
    HANDLE waits[] = {LineWanted, ReadingEnds};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
        // One byte past the longest is held, so that a line end's CR after
        // a line of the longest is told from a longer line.
        std::string line;
        std::uint64_t bytes = 0;
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
            ++bytes;
            if (line.size() <= LongestLine) line += static_cast<char>(c);
        }
        if (bytes == line.size() && !line.empty() && line.back() == '\r') {
            line.pop_back();
            --bytes;
        }
        if (line.size() > LongestLine) line.resize(LongestLine);
        PendingLine = {line, bytes};
        PendingEnd = c == EOF && bytes == 0;
        SetEvent(LineReady);
        if (PendingEnd) return 0;
    }
    return 0;
}

std::mutex AwaitedLock;
std::vector<HANDLE> Awaited;
// How long the end waits for each awaited thread.
constexpr DWORD AwaitedEndMs = 5000;

}  // namespace

std::optional<TypedLine> ReadConsoleLine() {
    if (Reader == nullptr) {
        LineWanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        LineReady = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ReadingEnds = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Reader = CreateThread(nullptr, 0, ReadLines, nullptr, 0, nullptr);
    }
    if (InputEnded) return std::nullopt;
    if (!LineAsked) SetEvent(LineWanted);
    LineAsked = true;
    HANDLE waits[] = {LineReady, StopEvent()};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return std::nullopt;
    LineAsked = false;
    if (PendingEnd) {
        InputEnded = true;
        return std::nullopt;
    }
    return PendingLine;
}

void EndConsoleReader() {
    if (Reader == nullptr) return;
    SetEvent(ReadingEnds);
    // A read still open is that of the question the stop closed. Cancelling
    // it, again while the thread may be only about to start it, ends a
    // console's read; a pipe's cannot be ended (Wine 8 neither cancels a read
    // of a Unix pipe nor tells whether one holds a line), and that thread is
    // left to the exit.
    bool reading = LineAsked && WaitForSingleObject(LineReady, 0) == WAIT_TIMEOUT;
    if (reading && GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_PIPE) return;
    constexpr int Tries = 100;
    constexpr DWORD TryMs = 50;
    for (int tries = 0; tries < Tries; ++tries) {
        if (reading) CancelSynchronousIo(Reader);
        if (WaitForSingleObject(Reader, TryMs) != WAIT_TIMEOUT) return;
    }
}

void AwaitBeforeExit(HANDLE thread) {
    std::lock_guard<std::mutex> hold(AwaitedLock);
    Awaited.push_back(thread);
}

void EndAwaitedThreads() {
    // A thread awaited may name another before it ends (a control event's
    // thread the watchdog it starts).
    for (;;) {
        HANDLE thread;
        {
            std::lock_guard<std::mutex> hold(AwaitedLock);
            if (Awaited.empty()) return;
            thread = Awaited.back();
            Awaited.pop_back();
        }
        WaitForSingleObject(thread, AwaitedEndMs);
        CloseHandle(thread);
    }
}

void TellStarterReady() {
    const char *ready = std::getenv("TARVIK_SIM_READY_FILE");
    const char *stop = std::getenv("TARVIK_SIM_STOP_FILE");
    if (ready != nullptr && *ready != '\0') {
        HANDLE file = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    if (stop != nullptr && *stop != '\0' && GetFileAttributesA(stop) != INVALID_FILE_ATTRIBUTES) RequestStop();
}

HANDLE HoldSerialPort(const std::string &name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    HANDLE holder = CreateMutexA(nullptr, FALSE, ("Global\\tarvik-sim serial port " + upper).c_str());
    if (holder != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) return holder;
    if (holder != nullptr) CloseHandle(holder);
    return nullptr;
}

DWORD SpeedRunning(HANDLE port) {
    DCB set{};
    set.DCBlength = sizeof set;
    return GetCommState(port, &set) ? set.BaudRate : 0;
}

bool ReadTimedOut(DWORD got, DWORD error) { return got == 0 && (error == 0 || error == ERROR_TIMEOUT); }

const char *SocketErrorWords(int code) {
    switch (code) {
    case WSAECONNREFUSED: return "connection refused, nobody listens there";
    case WSAECONNRESET: return "connection reset by the device";
    case WSAETIMEDOUT: return "timed out";
    case WSAECONNABORTED: return "connection aborted";
    default: return nullptr;
    }
}
