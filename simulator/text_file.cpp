#include "simulator/text_file.h"

#include "simulator/system_error.h"

namespace fs = std::filesystem;

void Fail(const fs::path &file, int line, const std::string &message) {
    std::string where = Shown(file);
    if (line > 0) where += ":" + std::to_string(line);
    throw ScenarioError(where + ": " + message);
}

std::string Shown(const fs::path &path) {
    std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

namespace {

constexpr char NotARegularFile[] = "is not a regular file (a FIFO, a device or a socket)";
// ERROR_NO_SUCH_DEVICE, which MinGW's headers lack.
constexpr DWORD NoSuchDevice = 433;

}  // namespace

TextFile::TextFile(fs::path file, std::uint64_t largest) : path(std::move(file)) {
    // Opened before anything is asked of it: a FIFO opens without waiting
    // for a writer here, and only the open handle tells what it is.
    handle_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Wine cannot open a Unix socket, and says there is no such device.
        Fail(path, 0, error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "no such file"
                      : error == ERROR_ACCESS_DENIED                                 ? "cannot be read (access denied)"
                      : error == NoSuchDevice                                        ? NotARegularFile
                                                      : "cannot be opened: " + SystemErrorText(error));
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle_) != FILE_TYPE_DISK) Fail(path, 0, NotARegularFile);
    if (GetFileInformationByHandle(handle_, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        Fail(path, 0, "is a folder, not a file");
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle_, &size) && static_cast<std::uint64_t>(size.QuadPart) > largest)
        Fail(path, 0, "is " + std::to_string(size.QuadPart) + " bytes, more than the " + std::to_string(largest) +
                          " this file may hold");
}

TextFile::~TextFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool TextFile::Fill() {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer_, sizeof buffer_, &got, nullptr))
        Fail(path, line + 1, "cannot be read: " + SystemErrorText(GetLastError()));
    at_ = 0;
    filled_ = got;
    return got > 0;
}

bool TextFile::Next(std::string &text) {
    text.clear();
    if (ended_) return false;
    bool any = false;
    for (;;) {
        if (at_ == filled_ && !Fill()) {
            ended_ = true;
            if (!any) return false;
            break;
        }
        char c = buffer_[at_++];
        // The LF of a CR LF ends nothing: its CR ended the line.
        if (c == '\n' && lastWasCr_ && !any) {
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = c == '\r';
        if (c == '\n' || c == '\r') break;
        if (c == '\0')
            Fail(path, line + 1, "a NUL byte at byte " + std::to_string(text.size() + 1) + " of the line (not a text file?)");
        if (text.size() == LongestLine)
            Fail(path, line + 1, "the line is longer than " + std::to_string(LongestLine) + " bytes, the most a line "
                                 "may hold");
        text += c;
        any = true;
    }
    ++line;
    if (line == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return true;
}
