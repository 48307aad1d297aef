/*
 * Gives a text file line by line out of a block buffer, so that a large file is not held whole.
 * Next takes single bytes and has Fill read another block when the last is used up; faults leave
 * through Fail as a ScenarioError.
 */
#include "simulator/text_file.h"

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

// The member path is set before bytes_, so the file is opened by the member, not by the moved-from
// parameter.
TextFile::TextFile(fs::path file, std::uint64_t largest) : path(std::move(file)), bytes_(OpenFileBytes(path)) {
    if (bytes_->Size() > largest)
        Fail(path, 0, "is " + std::to_string(bytes_->Size()) + " bytes, more than the " + std::to_string(largest) +
                          " this file may hold");
}

bool TextFile::Fill() {
    std::size_t got = 0;
    std::string error;
    // line counts finished lines, so the one being read is line + 1.
    if (!bytes_->Read(buffer_, sizeof buffer_, got, error)) Fail(path, line + 1, error);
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
            // A last line without a line end is still given; a file that ends in one gives no
            // extra empty line.
            if (!any) return false;
            break;
        }
        char c = buffer_[at_++];
        // The LF of a CR LF ends nothing: its CR ended the line.
        if (c == '\n' && lastWasCr_ && !any) {
            lastWasCr_ = false;
            continue;
        }
        // Kept between calls and blocks, so a CR LF split across two blocks still ends one line.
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
