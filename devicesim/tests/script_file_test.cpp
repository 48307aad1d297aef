/*
 * Checks how a script file on disk becomes the answers to numbered records, and how a file that
 * cannot be used is reported. Two parameterized tests write their case into a fresh temporary
 * directory and read it back through ReadScriptFile: one compares the answers record by record,
 * the other the whole text of the ScriptError.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "devicesim/src/script_file.h"
#include "devicesim/tests/temp_dir.h"

namespace devicesim {
namespace {

using devicesimtest::TempDir;

void WriteBytes(const std::filesystem::path &path, const std::string &bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

struct ScriptFile {
    std::string name;
    std::string bytes;
    std::vector<std::string> answers;  // to records 0, 1, ..., by Answer::Name()
};

// googletest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const ScriptFile &file, std::ostream *out) { *out << file.name; }

class ScriptFileTest : public ::testing::TestWithParam<ScriptFile> {};

TEST_P(ScriptFileTest, ReadsTheItemsOfEveryLineInOrder) {
    TempDir dir;
    WriteBytes(dir.File("device.script"), GetParam().bytes);
    const AnswerScript script = ReadScriptFile(dir.File("device.script"));
    // The lists in the cases end with an ACK past the script's last item, which shows that a final
    // line end adds no record: "nak\rdrop\r" gives NAK, drop, then ACK for record 2.
    for (std::size_t i = 0; i < GetParam().answers.size(); ++i)
        EXPECT_EQ(script.AnswerFor(i).Name(), GetParam().answers[i]) << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, ScriptFileTest,
    ::testing::Values(ScriptFile{"Lf", "nak,stray\nsilent\n", {"NAK", "byte 0x3F", "silent", "ACK"}},
                      ScriptFile{"CrLf", "nak\r\nstray*2\r\n", {"NAK", "byte 0x3F", "byte 0x3F", "ACK"}},
                      ScriptFile{"CrOnly", "nak\rdrop\r", {"NAK", "drop", "ACK"}},
                      ScriptFile{"MixedAndNoEndOnTheLastLine",
                                 "nak\r\ndrop\rsilent\nstray",
                                 {"NAK", "drop", "silent", "byte 0x3F", "ACK"}},
                      ScriptFile{"BlankLinesSkipped", "\n  \r\n\rnak\n\n", {"NAK", "ACK"}},
                      ScriptFile{"EmptyAcksEverything", "", {"ACK", "ACK"}}),
    [](const auto &info) { return info.param.name; });

struct BadScriptFile {
    enum class Kind { File, Directory, Fifo, Nothing };
    std::string name;
    Kind kind;
    std::string bytes;    // of the file, for Kind::File
    std::string message;  // after the file's path
};

void PrintTo(const BadScriptFile &file, std::ostream *out) { *out << file.name; }

class BadScriptFileTest : public ::testing::TestWithParam<BadScriptFile> {};

TEST_P(BadScriptFileTest, FailsNamingTheFileAndLine) {
    TempDir dir;
    const std::filesystem::path path = dir.File("device.script");
    switch (GetParam().kind) {
    case BadScriptFile::Kind::File: WriteBytes(path, GetParam().bytes); break;
    case BadScriptFile::Kind::Directory: std::filesystem::create_directory(path); break;
    // Opening a FIFO to read blocks until a writer comes, and none does here, so the reader has to
    // refuse it without waiting.
    case BadScriptFile::Kind::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case BadScriptFile::Kind::Nothing: break;
    }
    // A ScriptError is the one type caught; another exception leaves the body and googletest
    // reports it as a failure.
    try {
        ReadScriptFile(path);
        FAIL() << "read a bad script file";
    } catch (const ScriptError &error) {
        EXPECT_EQ(error.what(), path.string() + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadScriptFileTest,
    ::testing::Values(
        BadScriptFile{"BadItemAfterACrOnlyLine", BadScriptFile::Kind::File, "ack\r\nnak*2\rbogus\n",
                      ":3: script item 1 'bogus': unknown answer (expected ack, nak, stray, byte:0xHH, silent or "
                      "drop)"},
        BadScriptFile{"EmptyItem", BadScriptFile::Kind::File, "ack\nnak,,drop\n", ":2: script item 2 '': empty item"},
        BadScriptFile{"NulByte", BadScriptFile::Kind::File, std::string("ack\r\nn\0ak\r\n", 11),
                      ":2: a NUL byte at column 2; the file is not text"},
        BadScriptFile{"Directory", BadScriptFile::Kind::Directory, "", ": is a directory, not a file"},
        BadScriptFile{"Fifo", BadScriptFile::Kind::Fifo, "", ": is not a regular file"},
        BadScriptFile{"Missing", BadScriptFile::Kind::Nothing, "", ": no such file"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace devicesim
