// The scenario's files on the disk, through the Windows file API.
#include <windows.h>

#include "simulator/system_error.h"
#include "simulator/text_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char NotARegularFile[] = "is not a regular file (a FIFO, a device or a socket)";
// ERROR_NO_SUCH_DEVICE, which MinGW's headers lack.
constexpr DWORD NoSuchDevice = 433;

struct WindowsFile : FileBytes {
    HANDLE handle = INVALID_HANDLE_VALUE;

    WindowsFile() = default;
    WindowsFile(const WindowsFile &) = delete;
    WindowsFile &operator=(const WindowsFile &) = delete;
    ~WindowsFile() override {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }

    bool Read(char *buffer, std::size_t size, std::size_t &got, std::string &error) override {
        DWORD read = 0;
        if (!ReadFile(handle, buffer, static_cast<DWORD>(size), &read, nullptr)) {
            error = "cannot be read: " + SystemErrorText(GetLastError());
            return false;
        }
        got = read;
        return true;
    }

    std::uint64_t Size() const override {
        LARGE_INTEGER size;
        return GetFileSizeEx(handle, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    }
};

}  // namespace

std::unique_ptr<FileBytes> OpenFileBytes(const fs::path &path) {
    auto file = std::make_unique<WindowsFile>();
    // Opened before anything is asked of it: a FIFO opens without waiting
    // for a writer here, and only the open handle tells what it is.
    file->handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file->handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Wine cannot open a Unix socket, and says there is no such device.
        Fail(path, 0, error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "no such file"
                      : error == ERROR_ACCESS_DENIED                                 ? "cannot be read (access denied)"
                      : error == NoSuchDevice                                        ? NotARegularFile
                                                      : "cannot be opened: " + SystemErrorText(error));
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file->handle) != FILE_TYPE_DISK) Fail(path, 0, NotARegularFile);
    if (GetFileInformationByHandle(file->handle, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        Fail(path, 0, "is a folder, not a file");
    return file;
}
