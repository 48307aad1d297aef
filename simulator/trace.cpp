/*
 * Turns the events of a simulator run into readable lines for stdout and an optional file. Out and
 * OutAlways format the text and hand it to Write, which puts it in the file first and then, unless
 * the line is hidden, on stdout; Complain goes to stderr and the file by itself. The transfer
 * functions share a set of counters: TraceTransferStart must reset them before TraceRecordFetched
 * and TraceLineSent move them on, and TraceRecordNamed reads them to name the record of the latest
 * line.
 */
#include "simulator/trace.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "hostapi/host_records.h"
#include "simulator/progress.h"
#include "simulator/service_names.h"
#include "simulator/system_error.h"
#include "simulator/text.h"
#include "simulator/wide_text.h"

bool TraceVerbose;
bool TraceQuiet;

namespace {

// INVALID_HANDLE_VALUE stands for no trace file: none was opened, or a failed write has closed it.
HANDLE TraceFile = INVALID_HANDLE_VALUE;
std::string TraceFileName, TraceFileError;

void ToTraceFile(const std::string &text) {
    if (TraceFile == INVALID_HANDLE_VALUE) return;
    // A write cut short (the file at its size limit) is followed by one for
    // the rest, which says why.
    for (std::size_t at = 0; at < text.size();) {
        DWORD written = 0;
        if (!WriteFile(TraceFile, text.data() + at, static_cast<DWORD>(text.size() - at), &written, nullptr)) {
            TraceFileError = "cannot write the trace to " + TraceFileName + ": " + SystemErrorText(GetLastError());
        } else if (written == 0) {
            TraceFileError = "cannot write the trace to " + TraceFileName + ": it takes no more bytes";
        } else {
            at += written;
            continue;
        }
        // Closing here makes the first failure final: later lines skip the file and the reason
        // stays for TraceFileFault. It is composed above, before CloseHandle can change the last
        // error.
        CloseHandle(TraceFile);
        TraceFile = INVALID_HANDLE_VALUE;
        return;
    }
}

std::string Formatted(const char *format, va_list values) {
    va_list again;
    // The first vsnprintf uses up values, so a second pass over the arguments needs its own copy.
    va_copy(again, values);
    char small[1024];
    std::string text;
    int length = std::vsnprintf(small, sizeof small, format, values);
    // The length leaves out the NUL: 1023 characters still fit in small, 1024 take the second
    // pass. A negative length, a formatting error, gives an empty text.
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, length);
    } else if (length >= 0) {
        text.resize(length + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(length);
    }
    va_end(again);
    return text;
}

void Write(const std::string &text, bool shown) {
    ToTraceFile(text);
    if (!shown) return;
    ProgressClear();
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (GetConsoleMode(out, &mode)) {
        // WriteConsoleW goes past the C library's buffer, so what is still held there must leave
        // first or it would appear after this text.
        std::fflush(stdout);
        std::wstring wide = Wide(text);
        DWORD written;
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

}  // namespace

std::string TraceToFile(const std::string &path) {
    std::wstring name = Wide(path);
    // Opened as it is, and written no bytes, which a file that takes no
    // write refuses too (/dev/full, a kernel file): a file refused is left
    // as it was. Only a file that takes writes is emptied.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS reports ERROR_ALREADY_EXISTS for a file that was there. It is read before
    // another call can replace it, and decides whether a refused file is deleted again.
    bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    if (file == INVALID_HANDLE_VALUE) return "cannot write the trace to " + path + ": " + SystemErrorText(GetLastError());
    DWORD written = 0;
    // A fresh handle stands at offset 0, so SetEndOfFile cuts the file to nothing. Anything but a
    // disk file is tested by the empty write alone.
    if (!WriteFile(file, "", 0, &written, nullptr) ||
        (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file))) {
        std::string refused = "cannot write the trace to " + path + ": " + SystemErrorText(GetLastError());
        CloseHandle(file);
        if (made) DeleteFileW(name.c_str());
        return refused;
    }
    TraceFile = file;
    TraceFileName = path;
    return "";
}

std::string TraceFileFault() { return TraceFileError; }

void Out(const char *format, ...) {
    va_list values;
    va_start(values, format);
    std::string text = Formatted(format, values);
    va_end(values);
    Write(text, !TraceQuiet);
}

void OutAlways(const char *format, ...) {
    va_list values;
    va_start(values, format);
    std::string text = Formatted(format, values);
    va_end(values);
    Write(text, true);
}

void Complain(const std::string &text) {
    ProgressClear();
    std::fflush(stdout);
    std::fprintf(stderr, "tarvik-sim: %s\n", text.c_str());
    std::fflush(stderr);
    ToTraceFile("tarvik-sim: " + text + "\n");
}

namespace {

int32_t TransferCount;
int32_t LinesSent;
int FetchedLine;  // in records.csv, of the record fetched last
int SentLine;     // ... of the record of the latest line sent
constexpr int32_t LinesShownUpTo = 50;

// The simulator's own ordinals are answered first, the others looked up in HostServiceNames. An
// ordinal found in neither gives an empty name.
const char *ServiceName(int32_t ordinal) {
    switch (ordinal) {
    case SimQueryCall: return "query";
    case SimHostHandlerCall: return "host's table handler";
    case SimMessageBoxCall: return "the host's MessageBoxA";
    }
    for (const HostServiceName &service : HostServiceNames)
        if (service.ordinal == ordinal) return service.name;
    return "";
}

// Values less than 65536 away from zero are shown as signed decimals, the rest as hex: 0xFFFFFFFD
// gives -3, 65536 gives 0x00010000.
std::string ShowArguments(const SimCall &call) {
    std::string shown;
    for (int i = 0; i < call.argCount; ++i) {
        auto value = static_cast<int32_t>(call.args[i]);
        char one[16];
        if (value > -65536 && value < 65536)
            std::snprintf(one, sizeof one, "%d", static_cast<int>(value));
        else
            std::snprintf(one, sizeof one, "0x%08X", static_cast<unsigned>(call.args[i]));
        shown += (i ? ", " : "") + std::string(one);
    }
    return shown;
}

// The line as text, its framing bytes named: <SOH>MĄKA<TAB>1;3,49<EOT>.
std::string ShowLine(std::string_view line) {
    std::string shown;
    std::size_t from = 0;
    // Runs one step past the last byte, where the empty name closes the line, so that text after
    // the last framing byte is still added.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const char *name = i == line.size() ? "" : line[i] == LineSoh ? "<SOH>" : line[i] == LineTab ? "<TAB>"
                         : line[i] == LineEot ? "<EOT>" : nullptr;
        if (name == nullptr) continue;
        shown += ShowMazovia(line.substr(from, i - from)) + name;
        from = i + 1;
    }
    return shown;
}

}  // namespace

void TraceText(const std::string &label, const std::string &text, bool always) {
    auto out = always ? OutAlways : Out;
    // The four are the two spaces before the label and the colon and space after it: "notice"
    // indents by 10.
    std::string indent(label.size() + 4, ' ');
    std::size_t from = 0;
    for (bool first = true;; first = false) {
        std::size_t end = text.find('\n', from);
        std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (first)
            out("  %s: %s\n", label.c_str(), line.c_str());
        else
            out("%s\n", line.empty() ? "" : (indent + line).c_str());
        if (end == std::string::npos) break;
        from = end + 1;
    }
}

void TraceHostCall(const SimCall &call) {
    // The host's MessageBoxA is given texts in the Windows code page.
    auto show = call.ordinal == SimMessageBoxCall ? ShowWindows1250 : ShowMazovia;
    if (TraceVerbose) {
        std::string texts;
        for (const char *text : call.text)
            if (text[0] != '\0') texts += " \"" + show(text) + "\"";
        Out("    host %d %s(%s)%s\n", static_cast<int>(call.ordinal), ServiceName(call.ordinal),
            ShowArguments(call).c_str(), texts.c_str());
    }
    // The plug-in's message and box tell of a fault; its notice is routine.
    if (call.ordinal == 52023) TraceText("notice", show(call.text[0]));
    if (call.ordinal == 52029) TraceText("message box \"" + show(call.text[0]) + "\"", show(call.text[2]), true);
    if (call.ordinal == 52030) TraceText("message", show(call.text[0]), true);
    std::fflush(stdout);
}

void TraceTransferStart(int32_t count) {
    TransferCount = count;
    LinesSent = 0;
    FetchedLine = SentLine = 0;
    ProgressStart(count);
}

void TraceTransferEnd() { ProgressEnd(); }

void TraceRecordFetched(int fileLine) { FetchedLine = fileLine; }

void TraceLineSent(std::string_view line) {
    ++LinesSent;
    // Taken at the send, so that a record fetched later does not change what TraceRecordNamed says
    // of this line.
    SentLine = FetchedLine;
    // The other branch divides by a tenth of the count, which cannot be zero there, as it is
    // reached only above LinesShownUpTo. With 57 records the step is 5: progress shows at 5, 10
    // and so on to 55, then at 57.
    if (TraceShowsEachLine()) {
        Out("  -> line %d: %s\n", static_cast<int>(LinesSent), Hex(line).c_str());
        Out("             %s\n", ShowLine(line).c_str());
    } else if (LinesSent % (TransferCount / 10) == 0 || LinesSent == TransferCount) {
        Out("  sent %d of %d records\n", static_cast<int>(LinesSent), static_cast<int>(TransferCount));
    }
    std::fflush(stdout);
    ProgressSent(LinesSent);
}

std::string TraceRecordNamed() {
    std::string named = "record " + std::to_string(LinesSent);
    if (SentLine > 0) named += " (records.csv:" + std::to_string(SentLine) + ")";
    return named;
}

bool TraceShowsEachLine() { return TraceVerbose || TransferCount <= LinesShownUpTo; }

void TraceNote(const std::string &text) {
    Out("  %s\n", text.c_str());
    std::fflush(stdout);
}

void TraceProblem(const std::string &text) {
    OutAlways("  %s\n", text.c_str());
    std::fflush(stdout);
}

std::string AnswerName(int16_t answer) {
    char name[32];
    const char *word = answer == HostAnswerYes ? "yes" : answer == HostAnswerNo ? "no"
                     : answer == HostAnswerIgnore ? "other" : "neither";
    // Without the cast to uint16_t a negative answer would be sign-extended: -1 shows as 0xFFFF,
    // not 0xFFFFFFFF.
    std::snprintf(name, sizeof name, "%s (0x%04X)", word, static_cast<unsigned>(static_cast<uint16_t>(answer)));
    return name;
}
