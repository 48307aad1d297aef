#include "simulator/serial_device.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "simhost/link_speed.h"
#include "simulator/link_state.h"
#include "simulator/progress.h"
#include "simulator/stop.h"
#include "simulator/system_error.h"
#include "simulator/trace.h"
#include "simulator/wine_workarounds.h"

namespace {

LineFraming Framing;
int32_t TimeUnitMs;
HANDLE Port = INVALID_HANDLE_VALUE;
// Held while the port is open (HoldSerialPort).
HANDLE Holder;
std::string Name;         // "COM5", as the register names it
int32_t Speed;
DWORD ReadWaitMs = MAXDWORD;  // the receive time-out the port is set to

std::string WindowsError(DWORD code) {
    const char *meaning = "";
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: meaning = "no such port"; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: meaning = "port busy, another program has it open"; break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_REMOVED: meaning = "the line is gone"; break;
    case ERROR_INVALID_PARAMETER: meaning = "the port does not take these settings"; break;
    case ERROR_OPERATION_ABORTED: meaning = "cancelled"; break;
    default: return SystemErrorText(code);
    }
    return std::string(meaning) + " (Windows error " + std::to_string(code) + ")";
}

std::string Framed() { return std::to_string(Framing.dataBits) + Framing.parity + Framing.stopBits; }

void Release() {
    if (Port != INVALID_HANDLE_VALUE) CloseHandle(Port);
    Port = INVALID_HANDLE_VALUE;
    if (Holder != nullptr) CloseHandle(Holder);
    Holder = nullptr;
}

bool OpenFailed(const std::string &why) {
    TraceProblem("link: cannot open " + Name + ": " + why);
    Release();
    return false;
}

// Sets the line up; why it could not be, or nothing.
std::string Configure() {
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(Port, &line)) return WindowsError(GetLastError());
    line.BaudRate = static_cast<DWORD>(Speed);
    line.ByteSize = static_cast<BYTE>(Framing.dataBits);
    line.Parity = Framing.parity == 'E' ? EVENPARITY
                : Framing.parity == 'O' ? ODDPARITY
                : Framing.parity == 'M' ? MARKPARITY
                : Framing.parity == 'S' ? SPACEPARITY
                                        : NOPARITY;
    line.StopBits = Framing.stopBits == "2" ? TWOSTOPBITS : Framing.stopBits == "1.5" ? ONE5STOPBITS : ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = Framing.parity != 'N';
    // A three-wire line: no handshake, no flow control, every byte as it is.
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fNull = FALSE;
    line.fErrorChar = FALSE;
    line.fAbortOnError = FALSE;
    if (!SetCommState(Port, &line)) return WindowsError(GetLastError());
    DWORD runs = SpeedRunning(Port);
    if (runs == 0) return WindowsError(GetLastError());
    if (runs != line.BaudRate) return "the port runs at " + std::to_string(runs) + " baud instead";
    return "";
}

// Sets the port's time-outs: a read ends after waitMs with what came (one
// byte is all it asks for); a write may take its bytes' time at the line's
// speed and two seconds more.
bool SetTimeouts(DWORD waitMs) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = waitMs;
    timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>(10000 / std::max<int32_t>(Speed, 1) + 1);
    timeouts.WriteTotalTimeoutConstant = 2000;
    if (!SetCommTimeouts(Port, &timeouts)) return false;
    ReadWaitMs = waitMs;
    return true;
}

bool Open(void *, const unsigned char *) {
    Release();
    const SimLinkRequest &request = *SimRequestedLink();
    Name = request.port;
    Speed = request.speed;
    if (Name.empty()) {
        TraceProblem("link: no serial port named (field " + std::to_string(SimPortParamField) +
                     " of the register's Param is empty)");
        return false;
    }
    // A name or a speed that the dry run's check of Param refuses
    // (param_check.cpp), should --unchecked-param have let it pass.
    std::string refused = PortNameRefused(Name);
    if (refused.empty()) refused = SpeedRefused(Speed);
    if (!refused.empty()) return OpenFailed(refused);
    Holder = HoldSerialPort(Name);
    // Windows answers a port open in another program so.
    if (Holder == nullptr) return OpenFailed(WindowsError(ERROR_ACCESS_DENIED));
    Port = CreateFileA(("\\\\.\\" + Name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
    if (Port == INVALID_HANDLE_VALUE) return OpenFailed(WindowsError(GetLastError()));
    std::string unset = Configure();
    if (!unset.empty()) return OpenFailed("cannot set " + std::to_string(Speed) + " baud " + Framed() + ": " + unset);
    if (!SetTimeouts(0)) return OpenFailed("cannot set its time-outs: " + WindowsError(GetLastError()));
    // What the line brought before the host came is not an answer.
    PurgeComm(Port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    TraceNote("link: opened " + Name + " at " + std::to_string(Speed) + " baud, " + Framed());
    return true;
}

// Waits for an overlapped read or write to end, or for the run's stop,
// which cancels it. False on the stop; else count holds what went through
// and the answer of the operation is in error (0 when it went through).
bool Complete(BOOL started, OVERLAPPED &pending, DWORD &count, DWORD &error) {
    error = started ? 0 : GetLastError();
    if (!started && error != ERROR_IO_PENDING) return true;
    HANDLE waits[] = {pending.hEvent, StopEvent()};
    // An operation that ended as the stop came is taken, stop or not. The
    // wait goes in slices, for the progress line.
    DWORD woke;
    while ((woke = WaitForMultipleObjects(2, waits, FALSE, ProgressSliceMs)) == WAIT_TIMEOUT) ProgressTick();
    bool stopped = woke != WAIT_OBJECT_0;
    if (stopped) CancelIo(Port);
    error = GetOverlappedResult(Port, &pending, &count, TRUE) ? 0 : GetLastError();
    return !stopped || (error == 0 && count > 0);
}

struct Overlapped {
    OVERLAPPED o{};
    Overlapped() { o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(o.hEvent); }
};

// Drops what the line brought before the line goes out: what the port
// holds now and no more, so that a device that never stops sending cannot
// hold the line back. Why the port failed, or nothing.
std::string DropStrayBytes(LinkState &link) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Port, &errors, &status)) return WindowsError(GetLastError());
    std::string first;
    int64_t dropped = 0;
    char chunk[4096];
    while (dropped < static_cast<int64_t>(status.cbInQue)) {
        Overlapped pending;
        DWORD got = 0, error = 0;
        auto wanted = static_cast<DWORD>(std::min<int64_t>(status.cbInQue - dropped, sizeof chunk));
        if (!Complete(ReadFile(Port, chunk, wanted, &got, &pending.o), pending.o, got, error))
            return "the run is stopping";
        if (error != 0) return WindowsError(error);
        if (got == 0) break;
        first.append(chunk, std::min<std::size_t>(got, StrayBytesShown - first.size()));
        dropped += got;
    }
    if (dropped > 0) StrayBytesDropped(link, first, dropped);
    return "";
}

bool SendFailed(const std::string &why) {
    TraceProblem("link: send failed on " + Name + ": " + why);
    return false;
}

bool Send(void *context, const char *bytes, int32_t length) {
    if (!StartSend(LinkStateOf(context), std::string_view(bytes, length))) return false;
    if (Port == INVALID_HANDLE_VALUE) return SendFailed("the port is closed");
    std::string failed = DropStrayBytes(LinkStateOf(context));
    if (!failed.empty()) return SendFailed(failed);
    Overlapped pending;
    DWORD written = 0, error = 0;
    if (!Complete(WriteFile(Port, bytes, static_cast<DWORD>(length), &written, &pending.o), pending.o, written, error))
        return SendFailed("the run is stopping");
    if (error != 0) return SendFailed(WindowsError(error));
    if (written != static_cast<DWORD>(length))
        return SendFailed("timed out, " + std::to_string(written) + " of " + std::to_string(length) +
                          " bytes went out");
    return true;
}

int32_t Receive(void *context, int32_t timeout) {
    LinkState &link = LinkStateOf(context);
    if (Port == INVALID_HANDLE_VALUE) return AnswerLost(link, "nothing: " + Name + " is closed");
    // Counted in 64 bits, as the socket road counts, so that a long time-out
    // cannot wrap short. A wait of 0 would make the read answer at once with
    // what is there; MAXDWORD, which the port's time-outs give meanings of
    // their own, is left out: past it the wait is about 49 days anyway.
    int64_t wanted = int64_t{std::max<int32_t>(timeout, 0)} * TimeUnitMs;
    auto waitMs = static_cast<DWORD>(std::clamp<int64_t>(wanted, 1, MAXDWORD - 1));
    if (waitMs != ReadWaitMs && !SetTimeouts(waitMs))
        return AnswerLost(link, "nothing: " + Name + " takes no time-out: " + WindowsError(GetLastError()));
    unsigned char byte = 0;
    Overlapped pending;
    DWORD got = 0, error = 0;
    StartReceive(waitMs);
    if (!Complete(ReadFile(Port, &byte, 1, &got, &pending.o), pending.o, got, error)) return AnswerStopped(link);
    if (ReadTimedOut(got, error)) return AnswerTimedOut(link, timeout, TimeUnitMs);
    if (error != 0) return AnswerLost(link, "nothing: " + Name + ": " + WindowsError(error));
    return AnswerReceived(link, byte);
}

// The drain's read at the close (DrainAtClose): what the port holds, read at
// once, else a byte within what is left of the moment; a read that brings
// nothing, the line gone or a fault ends it.
int32_t ReadAtClose(char *into, int32_t room, int32_t waitMs) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Port, &errors, &status) || !SetTimeouts(static_cast<DWORD>(waitMs))) return 0;
    Overlapped pending;
    DWORD got = 0, error = 0;
    auto wanted = std::clamp<DWORD>(status.cbInQue, 1, static_cast<DWORD>(room));
    if (!Complete(ReadFile(Port, into, wanted, &got, &pending.o), pending.o, got, error) || error != 0) return 0;
    return static_cast<int32_t>(got);
}

void Close(void *context) {
    if (Port != INVALID_HANDLE_VALUE) {
        DrainAtClose(LinkStateOf(context), ReadAtClose);
        TraceNote("link: closed " + Name);
    }
    Release();
}

}  // namespace

std::string PortNameRefused(std::string_view name) {
    const char opens[] = ": the serial road opens a port by its name, COM and its number (COM1), and nothing else";
    if (name.empty()) return std::string("no port named") + opens;
    bool com = name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
               (name[2] == 'M' || name[2] == 'm') && name[3] != '0' &&
               name.find_first_not_of("0123456789", 3) == std::string_view::npos;
    return com ? "" : std::string("not a serial port's name") + opens;
}

std::string SpeedRefused(int32_t speed) {
    if (speed > 0) return "";
    std::string speeds;
    for (int32_t above : SpeedsAbove16Bits) speeds += ", " + std::to_string(above);
    return "no speed: the serial road opens a line at a speed in baud, 1 to 65535" + speeds + " baud";
}

SimDevice SerialDevice(const LineFraming &framing, int32_t timeUnitMs, LinkState &link) {
    Framing = framing;
    TimeUnitMs = timeUnitMs;
    return {&link, Open, Send, Receive, Close};
}
