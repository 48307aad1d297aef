// The test programs' main: GoogleTest's run, with a system message box
// that no test expects failing the test at once (support/system_boxes.h),
// and then a wait until every other thread of the process has come up
// before the process ends.
//
// GoogleTest starts a thread of its own the first time a test touches one of
// its per-thread values (a SCOPED_TRACE, a failure). A short program can end
// while that thread is still starting inside Wine, and Wine 8 then dies of
// SIGSEGV as it ends the process. A thread has come up once the loader has
// told the program's TLS callback of it.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "support/system_boxes.h"

namespace {

// Threads told to the TLS callback and not yet gone.
volatile LONG AttachedThreads;

void NTAPI CountThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&AttachedThreads);
    if (reason == DLL_THREAD_DETACH) InterlockedDecrement(&AttachedThreads);
}

// The runtime's TLS directory calls what lies between .CRT$XLA and .CRT$XLZ.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK CountThreadCallback = CountThread;

LONG ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    LONG count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

// Generous: a loaded machine may take long to start a thread, and a program
// that outlasts this ends anyway, only at the risk it has always had.
constexpr DWORD ThreadStartLimitMs = 30000;
constexpr DWORD PollMs = 5;

void WaitForThreadsToComeUp() {
    DWORD start = GetTickCount();
    while (ThreadsOfThisProcess() > 1 + AttachedThreads) {
        if (GetTickCount() - start > ThreadStartLimitMs) {
            std::fprintf(stderr, "test_main: a thread did not come up within %lu ms\n",
                         static_cast<unsigned long>(ThreadStartLimitMs));
            return;
        }
        Sleep(PollMs);
    }
}

}  // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    FailOnUnexpectedSystemBoxes();
    int result = RUN_ALL_TESTS();
    WaitForThreadsToComeUp();
    return result;
}
