#include "simulator/records.h"

#include <algorithm>
#include <vector>

#include "simulator/text.h"

namespace {

std::string Trim(const std::string &text) {
    std::size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// The fields of one line; why in error when the quotes are not closed or
// something follows a closing quote.
bool SplitFields(const std::string &line, char separator, std::vector<std::string> &fields, std::string &error) {
    fields.clear();
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::string field;
        if (at < line.size() && line[at] == '"') {
            std::size_t opened = at++;
            for (;;) {
                if (at == line.size()) {
                    error = "field " + std::to_string(fields.size() + 1) + ": the quote at byte " +
                            std::to_string(opened + 1) + " is not closed (a record is one line)";
                    return false;
                }
                if (line[at] == '"' && at + 1 < line.size() && line[at + 1] == '"') {
                    field += '"';
                    at += 2;
                } else if (line[at] == '"') {
                    ++at;
                    break;
                } else {
                    field += line[at++];
                }
            }
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            if (at < line.size() && line[at] != separator) {
                error = "field " + std::to_string(fields.size() + 1) + ": text after its closing quote";
                return false;
            }
        } else {
            std::size_t end = std::min(line.find(separator, at), line.size());
            field = Trim(line.substr(at, end - at));
            at = end;
        }
        fields.push_back(std::move(field));
        if (at >= line.size()) return true;
        ++at;  // the separator
    }
}

}  // namespace

RecordFile::RecordFile(const std::filesystem::path &path) : file(path) {
    std::string header;
    while (file.Next(header) && Trim(header).empty()) {
    }
    std::string trimmed = Trim(header);
    for (char candidate : {',', ';'}) {
        std::vector<std::string> fields;
        std::string error;
        if (SplitFields(trimmed, candidate, fields, error) && fields.size() == 2 && fields[0] == "description" &&
            fields[1] == "text") {
            separator = candidate;
            return;
        }
    }
    Fail(file.path, std::max(file.line, 1),
         "the header line is description,text (or description;text), not \"" + Excerpt(trimmed) + "\"");
}

bool RecordFile::Next() {
    std::string line;
    do {
        if (!file.Next(line)) return false;
    } while (Trim(line).empty());
    std::vector<std::string> fields;
    std::string error;
    if (!SplitFields(line, separator, fields, error)) Fail(file.path, file.line, error);
    if (fields.size() != 2)
        Fail(file.path, file.line,
             std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") + ", a record has 2: description" +
                 separator + "text");
    if (!Utf8ToMazovia(fields[0], description, error)) Fail(file.path, file.line, "description: " + error);
    if (!Utf8ToMazovia(fields[1], text, error)) Fail(file.path, file.line, "text: " + error);
    if (text.size() > RecordTextRoom)
        Fail(file.path, file.line,
             "text is " + std::to_string(text.size()) + " bytes, the record holds " + std::to_string(RecordTextRoom));
    if (description.size() + text.size() > GoodsLineTextRoom)
        Fail(file.path, file.line,
             "description and text are " + std::to_string(description.size() + text.size()) +
                 " bytes together, a goods line holds " + std::to_string(GoodsLineTextRoom));
    return true;
}

RecordsRead CheckRecords(const std::filesystem::path &path) {
    RecordFile records(path);
    RecordsRead read;
    read.separator = records.separator;
    while (records.Next()) {
        if (read.count == INT32_MAX) Fail(path, records.file.line, "more records than the table's count can hold");
        ++read.count;
        read.longestDescription = std::max(read.longestDescription, records.description.size());
    }
    return read;
}
