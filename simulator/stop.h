// How a run ends before its end: Ctrl-C, and a crash.
//
// Under Wine a SIGINT reaches the program as a console control event
// (CTRL_C_EVENT, on a thread of its own); a SIGTERM ends a Windows program at
// once, unseen, so run-scenario.sh turns SIGTERM into SIGINT. On the event
// the run stops in order: no new line goes out, a wait for an answer ends,
// an open question is closed and answered no, the plug-in closes the link
// and the run ends with ExitInterrupted.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

// Installs the control handler and the crash handlers. crashed(why) prints
// the run's result line; the program then ends with ExitCrashed.
void WatchForStop(std::function<void(const std::string &why)> crashed);

// Stops the run in order, as Ctrl-C does.
void RequestStop();
bool StopRequested();
// Signalled once the stop is asked, for waits that must end with it.
HANDLE StopEvent();
// Waits up to milliseconds; false when the stop came first.
bool WaitUnlessStopped(DWORD milliseconds);
// At the run's end, before the process ends: ends the watchdog and waits
// until the threads that handled a stop have ended (wine_workarounds.h).
void EndWatchForStop();
