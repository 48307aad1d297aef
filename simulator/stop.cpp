#include "simulator/stop.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "hostapi/missing_entry.h"
#include "simulator/exit_codes.h"
#include "simulator/wine_workarounds.h"

namespace {

HANDLE Stop;
volatile LONG Stopping;
DWORD MainThread;
std::function<void(const std::string &)> Crashed;
// How long the main thread has to end in order once the stop is asked.
constexpr DWORD OrderlyEndMs = 15000;

// Set at the run's end: the watchdog's wait is over.
HANDLE Ended;

// A message box or window of the main thread gives way: IDCANCEL ends any
// message box, and the question it asked is then answered as a stop.
BOOL CALLBACK CloseWindow(HWND window, LPARAM) {
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// The main thread ends the process when it is done; should it be stuck
// beyond the time allowed, the run ends here, still with its result.
DWORD WINAPI Watchdog(void *) {
    if (WaitForSingleObject(Ended, OrderlyEndMs) == WAIT_OBJECT_0) return 0;
    std::fflush(stdout);
    std::printf("result: interrupted, and the run did not stop within %lu s\n",
                static_cast<unsigned long>(OrderlyEndMs / 1000));
    std::fflush(stdout);
    ExitProcess(ExitInterrupted);
}

// Returns at once: the system runs the handlers one at a time, so that one
// which waited would hold back every later Ctrl-C's thread until the end.
// But the system ends the process once the handler of a closed console
// returns: that one waits for the run to end the process with its own code.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    bool closed = event == CTRL_CLOSE_EVENT;
    if (!closed) AwaitBeforeExit(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
    RequestStop();
    if (closed) Sleep(INFINITE);
    return TRUE;
}

const char *ExceptionName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EmptyHostEntryException: return "the plug-in's exception for a host service it could not bind";
    default: return "structured exception";
    }
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *pointers) {
    const EXCEPTION_RECORD &record = *pointers->ExceptionRecord;
    char why[160];
    std::snprintf(why, sizeof why, "exception 0x%08lX (%s) at 0x%08lX", static_cast<unsigned long>(record.ExceptionCode),
                  ExceptionName(record.ExceptionCode),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)));
    if (record.ExceptionCode == EmptyHostEntryException && record.NumberParameters > 0)
        std::snprintf(why + std::strlen(why), sizeof why - std::strlen(why), ", ordinal %lu",
                      static_cast<unsigned long>(record.ExceptionInformation[0]));
    Crashed(why);
    ExitProcess(ExitCrashed);
}

[[noreturn]] void OnTerminate() {
    std::string why = "an uncaught C++ exception";
    if (std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception &error) {
            why += std::string(": ") + error.what();
        } catch (...) {
        }
    }
    Crashed(why);
    ExitProcess(ExitCrashed);
}

}  // namespace

void WatchForStop(std::function<void(const std::string &why)> crashed) {
    Crashed = std::move(crashed);
    Stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    MainThread = GetCurrentThreadId();
    SetConsoleCtrlHandler(OnControl, TRUE);
    SetUnhandledExceptionFilter(OnUnhandled);
    std::set_terminate(OnTerminate);
}

void RequestStop() {
    if (InterlockedExchange(&Stopping, 1) != 0) return;
    AwaitBeforeExit(CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr));
    SetEvent(Stop);
    EnumThreadWindows(MainThread, CloseWindow, 0);
}

bool StopRequested() { return Stopping != 0; }

HANDLE StopEvent() { return Stop; }

bool WaitUnlessStopped(DWORD milliseconds) { return WaitForSingleObject(Stop, milliseconds) == WAIT_TIMEOUT; }

void EndWatchForStop() {
    SetEvent(Ended);
    EndAwaitedThreads();
}
