// What tarvik-sim does only because it runs under Wine, each with its why:
// the console's lines and the control events' threads, the starting
// script's stop before the control handler is in place, a serial port that
// Wine would give out twice or run at another speed, the socket errors it
// has no words for.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

// A line typed on the console (or piped in): at most its first LongestLine
// bytes (text_file.h), as the files' readers hold, and its length, which
// tells a line cut short; the rest of a longer line is read and dropped.
struct TypedLine {
    std::string text;
    std::uint64_t bytes;
};
// The next such line, read on a thread of its own so that a question waits
// for the line or for the run's stop, whichever comes first: Wine neither
// ends a read of a Unix pipe nor tells whether one holds a line. Nothing at
// the end of the input or on the stop.
std::optional<TypedLine> ReadConsoleLine();
// At the run's end: ends the reading thread, so that the exit does not find
// it in a read (but in one from a pipe, which cannot be ended: that thread
// is left to the exit).
void EndConsoleReader();

// A thread that the exit must not kill: under Wine 8 a control event's
// thread that the exit kills can crash as it dies and end the process with
// exit code 1 in place of the run's own. EndAwaitedThreads, before the
// exit, waits for each (they end at once when it comes).
void AwaitBeforeExit(HANDLE thread);
void EndAwaitedThreads();

// Under Wine a SIGINT reaches the program only once its control handler is
// in place; before, it ends it unseen. So a script that starts the run
// (simulator/run-scenario.sh) and may be asked to stop it learns when it
// may signal: the file TARVIK_SIM_READY_FILE names is made once the handler
// is in place, from which on the script sends SIGINT; a file
// TARVIK_SIM_STOP_FILE names, made by the script before it saw the ready
// file, stops the run as Ctrl-C would. Either order ends in a stop. Both are
// Windows paths (Z:/tmp/...); unset, nothing is done.
void TellStarterReady();

// Windows gives a serial port to one program at a time: a second
// CreateFileA fails with ERROR_ACCESS_DENIED. Wine's serial layer opens it
// again, so the port is held by a named mutex, seen by every program of the
// Wine session: its handle, to close with the port, or null when another
// program holds the port.
HANDLE HoldSerialPort(const std::string &name);
// The speed a port runs at, read back after it was set: Wine runs a pty or
// a port at 38400 baud where the system takes no other speed, and says
// nothing. 0 when it cannot be read (GetLastError tells why).
DWORD SpeedRunning(HANDLE port);
// A read that the port's time-out ended: done with no byte, or under Wine
// failed with ERROR_TIMEOUT.
bool ReadTimedOut(DWORD got, DWORD error);

// The words for the socket errors that Wine has none for; null for another.
const char *SocketErrorWords(int code);
