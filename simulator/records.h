// records.csv, the register table: a header line "description,text" or
// "description;text", whose separator is the file's (a Polish spreadsheet
// writes semicolons), then one record a line. A field with the separator or
// a quote is written in double quotes, a quote inside as two; blanks around
// a field are dropped; blank lines are skipped. The texts are UTF-8 in the
// file and Mazovia for the host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "hostapi/host_records.h"
#include "simulator/text_file.h"

// The records one at a time, each checked: in Mazovia bytes, the text within
// the record buffer's room (it ends where the description begins,
// RecordTextRoom), the two within the goods line's (GoodsLineTextRoom); an
// error names file and line.
struct RecordFile {
    TextFile file;
    char separator;
    std::string description, text;  // of the latest record, in Mazovia

    explicit RecordFile(const std::filesystem::path &path);  // reads the header line
    bool Next();                                              // false after the last record
};

// What a whole pass over the file found; every record checked.
struct RecordsRead {
    int32_t count = 0;
    std::size_t longestDescription = 0;
    char separator = ',';
};
RecordsRead CheckRecords(const std::filesystem::path &path);
