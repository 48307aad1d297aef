/*
 * Turns a script file into one AnswerScript: the file is read whole, cut into lines, and each
 * line's items are parsed and appended in file order. Faults in the file itself are reported under
 * its path, faults in the text under path and line number. Parsing works on bytes already in
 * memory, so it can be used without a file.
 */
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

[[noreturn]] void Fail(const std::string &where, std::string_view why) {
    throw ScriptError(where + ": " + std::string(why));
}

// Refuses anything but a regular file before opening it: a FIFO would hold
// the device up until a writer came.
std::string ReadWhole(const std::filesystem::path &path) {
    const std::string where = path.string();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing file is let through here, to get the plain message of the next check instead of
    // the system's.
    if (error && error != std::errc::no_such_file_or_directory) Fail(where, error.message());
    if (!std::filesystem::exists(status)) Fail(where, "no such file");
    if (std::filesystem::is_directory(status)) Fail(where, "is a directory, not a file");
    if (!std::filesystem::is_regular_file(status)) Fail(where, "is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(where, std::string("cannot be read: ") + std::strerror(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fail(where, "cannot be read");
    return bytes;
}

}  // namespace

AnswerScript ReadScriptFile(const std::filesystem::path &path) {
    return ParseScriptFile(ReadWhole(path), path.string());
}

AnswerScript ParseScriptFile(std::string_view text, const std::string &whereFile) {
    AnswerScript script;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++number;
        // A last line without a line end gives npos, which min turns into the end of the text.
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view line = text.substr(start, end - start);
        // CR LF is stepped over as one end: in "a\r\nb" end is 1 and start becomes 3. Taken
        // singly, the LF would count as a line of its own and shift the numbers in later errors.
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);

        const std::string where = whereFile + ":" + std::to_string(number);
        if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
            Fail(where, "a NUL byte at column " + std::to_string(nul + 1) + "; the file is not text");
        try {
            script.Append(AnswerScript::Parse(line));
        } catch (const ScriptError &error) {
            // Thrown again with the place in front, since Parse sees one line and cannot know its
            // number.
            Fail(where, error.what());
        }
    }
    return script;
}

}  // namespace devicesim
