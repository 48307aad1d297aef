#include "devicesim/src/script_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace devicesim {
namespace {

[[noreturn]] void fail(const std::string& where, std::string_view why)
{
    throw ScriptError(where + ": " + std::string(why));
}

// Refuses anything but a regular file before opening it: a FIFO would hold
// the device up until a writer came.
std::string read_whole(const std::filesystem::path& path)
{
    const std::string where = path.string();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        fail(where, error.message());
    }
    if (!std::filesystem::exists(status)) {
        fail(where, "no such file");
    }
    if (std::filesystem::is_directory(status)) {
        fail(where, "is a directory, not a file");
    }
    if (!std::filesystem::is_regular_file(status)) {
        fail(where, "is not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(where, std::string("cannot be read: ") + std::strerror(errno));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        fail(where, "cannot be read");
    }
    return bytes;
}

}  // namespace

AnswerScript read_script_file(const std::filesystem::path& path)
{
    return parse_script_file(read_whole(path), path.string());
}

AnswerScript parse_script_file(std::string_view text, const std::string& where_file)
{
    AnswerScript script;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++number;
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);

        const std::string where = where_file + ":" + std::to_string(number);
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
            fail(where, "a NUL byte at column " + std::to_string(nul + 1) + "; the file is not text");
        }
        try {
            script.append(AnswerScript::parse(line));
        } catch (const ScriptError& error) {
            fail(where, error.what());
        }
    }
    return script;
}

}  // namespace devicesim
