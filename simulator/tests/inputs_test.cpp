// What tarvik-sim makes of its inputs: every bad one is refused with a
// message naming the file and the line before anything runs; the forms a
// person's tools write (line ends, separators, Polish paths) run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::HasSubstr;

// What stands in place of one of the scenario's files.
enum class Put { Text, Nothing, Folder, Fifo, Socket, LinkLoop };

// A Unix socket bound at the path, which stays there once the socket is closed.
void PutSocket(const fs::path &file) {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", file.c_str());
    int bound = ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::close(s);
    ASSERT_EQ(bound, 0) << file;
}

struct BadInput {
    const char *name;
    const char *file;  // in the example's folder
    Put put;
    std::string content;  // for Text
    std::string error;    // after "tarvik-sim: <scenario folder>/"
};

class BadInputs : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, AreRefusedNamingFileAndLineBeforeAnythingRuns) {
    const BadInput &c = GetParam();
    ScenarioRun run;
    fs::path file = run.scenario / c.file;
    fs::remove(file);
    if (c.put == Put::Text) WriteFile(file, c.content);
    if (c.put == Put::Folder) fs::create_directory(file);
    if (c.put == Put::Fifo) {
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    }
    if (c.put == Put::Socket) PutSocket(file);
    if (c.put == Put::LinkLoop) {
        fs::create_symlink(file.filename().string() + ".loop", file);
        fs::create_symlink(file.filename(), file.string() + ".loop");
    }
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    std::string log = device.Stop();

    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr("tarvik-sim: " + run.scenario.string() + "/" + c.error));
    // One message, echoing no long input whole.
    EXPECT_LT(sim.err.size(), 400u) << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("result: nothing ran, the scenario cannot be run"));
    EXPECT_EQ(sim.out.find("attach"), std::string::npos) << sim.out;
    EXPECT_EQ(log.find("connected"), std::string::npos) << log;
}

const std::string Header = "description,text\n";
// The longest line a scenario file may hold, and a line one byte longer.
constexpr std::size_t LongestLine = 65536;
const std::string OverlongLine(LongestLine + 1, 'x');
const std::string LongAddress(5000, '1');
constexpr std::size_t LargestHeldFile = 1 << 20;
// Comment lines of 63 bytes and their ends, the first byte past the largest file.
const std::string OverlargeToml = [] {
    std::string toml;
    while (toml.size() <= LargestHeldFile) toml += "# " + std::string(61, 'c') + "\n";
    return toml;
}();
const std::string SpeedsRead = " (it reads the speed from the field's 16 bits: 1 to 65535, 115200, 230400, 460800, "
                               "921600 baud)";

INSTANTIATE_TEST_SUITE_P(
    Files, BadInputs,
    testing::Values(
        BadInput{"MissingRecords", "records.csv", Put::Nothing, "", "records.csv: no such file"},
        BadInput{"MissingSettings", "settings.ini", Put::Nothing, "", "settings.ini: no such file"},
        BadInput{"RecordsAreAFolder", "records.csv", Put::Folder, "", "records.csv: is a folder, not a file"},
        BadInput{"SettingsAreAFifo", "settings.ini", Put::Fifo, "",
                 "settings.ini: is not a regular file (a FIFO, a device or a socket)"},
        BadInput{"SettingsAreASocket", "settings.ini", Put::Socket, "",
                 "settings.ini: is not a regular file (a FIFO, a device or a socket)"},
        // The system's words with its number.
        BadInput{"RecordsAreALoopOfLinks", "records.csv", Put::LinkLoop, "",
                 "records.csv: cannot be opened: The filename cannot be resolved (Windows error 1921)"},
        // Refused as it is read, at any length: the reader never holds more of it.
        BadInput{"RecordLinePastTheLongestLine", "records.csv", Put::Text, Header + "Mąka,1\n" + OverlongLine + "\n",
                 "records.csv:3: the line is longer than 65536 bytes, the most a line may hold"},
        BadInput{"TomlLinePastTheLongestLine", "scenario.toml", Put::Text, "[host]\n#" + OverlongLine,
                 "scenario.toml:2: the line is longer than 65536 bytes, the most a line may hold"},
        BadInput{"SettingsLinePastTheLongestLine", "settings.ini", Put::Text, "[Kasa1]\r\nParam=" + OverlongLine,
                 "settings.ini:2: the line is longer than 65536 bytes, the most a line may hold"},
        BadInput{"TomlLargerThanAHeldFile", "scenario.toml", Put::Text, OverlargeToml,
                 "scenario.toml: is " + std::to_string(OverlargeToml.size()) +
                     " bytes, more than the 1048576 this file may hold"},
        BadInput{"NulInASettingsValue", "settings.ini", Put::Text, "[KVXBox]\nPytaj=0\0 1\n"s,
                 "settings.ini:2: a NUL byte at byte 8 of the line"},
        BadInput{"NulInARecord", "records.csv", Put::Text, Header + "Mąka,1\nCu\0kier,2\n"s,
                 "records.csv:3: a NUL byte at byte 3 of the line"},
        BadInput{"NulInToml", "scenario.toml", Put::Text, "[host]\r\nregister = 1\0\r\n"s,
                 "scenario.toml:2: a NUL byte at byte 13 of the line"},
        BadInput{"MalformedToml", "scenario.toml", Put::Text, "[host]\ncapabilities = 1\nbuild_date = Dec\n",
                 "scenario.toml:3: "},
        BadInput{"UnknownTomlKey", "scenario.toml", Put::Text, "[host]\n\ncolour = \"red\"\n",
                 "scenario.toml:3: unknown key 'colour' in [host]"},
        BadInput{"NotLoopback", "scenario.toml", Put::Text, "[device]\naddress = \"10.0.0.1\"\n",
                 "scenario.toml:2: address '10.0.0.1' is not on loopback"},
        BadInput{"AddressWithABlank", "scenario.toml", Put::Text, "[device]\naddress = \" 127.0.0.1\"\n",
                 "scenario.toml:2: address ' 127.0.0.1' is not on loopback"},
        BadInput{"AddressWithASign", "scenario.toml", Put::Text, "[device]\naddress = \"127.0.0.-0\"\n",
                 "scenario.toml:2: address '127.0.0.-0' is not on loopback"},
        BadInput{"AddressWithALeadingZero", "scenario.toml", Put::Text, "[device]\naddress = \"127.0.0.01\"\n",
                 "scenario.toml:2: address '127.0.0.01' is not on loopback"},
        BadInput{"AddressOfFiveParts", "scenario.toml", Put::Text, "[device]\naddress = \"127.0.0.1.1\"\n",
                 "scenario.toml:2: address '127.0.0.1.1' is not on loopback"},
        BadInput{"AddressPastByte", "scenario.toml", Put::Text, "[device]\naddress = \"127.0.0.256\"\n",
                 "scenario.toml:2: address '127.0.0.256' is not on loopback"},
        BadInput{"LongAddress", "scenario.toml", Put::Text, "[device]\naddress = \"" + LongAddress + "\"\n",
                 "scenario.toml:2: address '" + LongAddress.substr(0, 40) + "... (5000 bytes)' is not on loopback"},
        BadInput{"UnknownAnswer", "scenario.toml", Put::Text, "[questions]\nanswers = [\"perhaps\"]\n",
                 "scenario.toml:2: answers: each answer is"},
        // Where the TOML parser would meet them with undefined behaviour, and in quoted texts.
        BadInput{"PolishLetterOutsideQuotes", "scenario.toml", Put::Text,
                 "# Ustawienia: żółć w komentarzu\n[host]\nbuild_date = \"Dec 18 2026\" ż\n",
                 "scenario.toml:3: 'ż' outside a comment (the values here are ASCII)"},
        BadInput{"PolishLetterInQuotesAfterANumber", "scenario.toml", Put::Text, "[host]\ncount = 1\"ż\"\n",
                 "scenario.toml:2: 'ż' outside a comment"},
        BadInput{"LetterAfterALineEndingBackslash", "scenario.toml", Put::Text,
                 "[host] # \"ą\n\nbuild_date = \"\"\"\\\n§\"\"\"\n",
                 "scenario.toml:4: '§' outside a comment"},
        BadInput{"PolishLetterInAText", "scenario.toml", Put::Text,
                 "[device]\nlink = 'serial' # '\naddress = \"#\\\" ł\"\n",
                 "scenario.toml:3: 'ł' outside a comment"},
        BadInput{"MalformedSettingsLine", "settings.ini", Put::Text, "[Kasa1]\n; the link\nParam\n",
                 "settings.ini:3: expected Key=text"},
        BadInput{"UnknownSettingsKey", "settings.ini", Put::Text, "[KVXBox]\nPytaj=1\n[Kasa1]\nParm=1,2\n",
                 "settings.ini:4: unknown key 'Parm' in [Kasa1] (Param)"},
        BadInput{"UnknownSettingsSection", "settings.ini", Put::Text, "[Kasa]\nParam=1\n",
                 "settings.ini:1: unknown section [Kasa]"},
        BadInput{"SettingsFieldTooLong", "settings.ini", Put::Text, "[Kasa1]\nParam=1,2,3,4,5,6,NN,8\n",
                 "settings.ini:2: Param field 7 is 2 characters, the entry holds at most 1"},
        // Speeds the simulated host's reading of field 2 cannot give back.
        BadInput{"SpeedPastTheReading", "settings.ini", Put::Text,
                 "[Kasa1]\nParam=1,4000000,8,0,1,2,N,90,0,3,4,0,COM1,0\n",
                 "settings.ini:2: Param field 2 is 4000000, which the simulated host reads as 2304 baud" + SpeedsRead},
        BadInput{"SpeedThatReadsAsAnother", "settings.ini", Put::Text,
                 "[Kasa1]\nParam=1,49664,8,0,1,2,N,90,0,3,4,0,COM1,0\n",
                 "settings.ini:2: Param field 2 is 49664, which the simulated host reads as 115200 baud" + SpeedsRead},
        BadInput{"SpeedThatReadsAsNone", "settings.ini", Put::Text,
                 "[Kasa2]\nParam=1,65536,8,0,1,2,N,90,0,3,4,0,COM1,0\n",
                 "settings.ini:2: Param field 2 is 65536, which the simulated host reads as no speed" + SpeedsRead},
        BadInput{"NegativeSpeed", "settings.ini", Put::Text, "[Kasa1]\nParam=1,-1,8,0,1,2,N,90,0,3,4,0,COM1,0\n",
                 "settings.ini:2: Param field 2 is -1, which the simulated host reads as 65535 baud" + SpeedsRead},
        BadInput{"RecordsWithAnotherHeader", "records.csv", Put::Text, "name,price\nMąka,1\n",
                 "records.csv:1: the header line is description,text (or description;text), not \"name,price\""},
        BadInput{"RecordWithExtraColumn", "records.csv", Put::Text, Header + "Mąka,1\nCukier,2,3\n",
                 "records.csv:3: 3 fields, a record has 2: description,text"},
        BadInput{"CommaRecordInASemicolonFile", "records.csv", Put::Text, "description;text\nMąka;1\nCukier,2\n",
                 "records.csv:3: 1 field, a record has 2: description;text"},
        BadInput{"RecordWithAnOpenQuote", "records.csv", Put::Text, Header + "\"Mąka,1\n",
                 "records.csv:2: field 1: the quote at byte 1 is not closed (a record is one line)"},
        BadInput{"RecordWithTextAfterAQuote", "records.csv", Put::Text, Header + "\"Mąka\" typ,1\n",
                 "records.csv:2: field 1: text after its closing quote"},
        BadInput{"RecordTextTooLong", "records.csv", Put::Text, Header + "Mąka,1\nCukier," + std::string(138, 'x') + "\n",
                 "records.csv:3: text is 138 bytes, the record holds 137"},
        BadInput{"RecordLineTooLong", "records.csv", Put::Text,
                 Header + std::string(200, 'd') + "," + std::string(53, 't') + "\n",
                 "records.csv:2: description and text are 253 bytes together, a goods line holds 252"},
        BadInput{"RecordNotUtf8", "records.csv", Put::Text, Header + "Mąka,1\nCukier \xC3\x28,2\n",
                 "records.csv:3: description: invalid UTF-8 at byte 8"},
        BadInput{"RecordWithAnOverlongForm", "records.csv", Put::Text, Header + "Mąka,1\r\nA\xC0\xAF,2\r\n",
                 "records.csv:3: description: invalid UTF-8 at byte 2"},
        BadInput{"RecordWithoutMazoviaForm", "records.csv", Put::Text, Header + "Café,1\n",
                 "records.csv:2: description: 'é' has no Mazovia form"}),
    [](const testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

// A bad command line: the program's own message, and nothing runs.
struct BadCommandLine {
    const char *name;
    std::vector<std::string> arguments;  // after the example's folder
    const char *error;
};

class BadCommandLines : public testing::TestWithParam<BadCommandLine> {};

TEST_P(BadCommandLines, AreRefusedWithTheProgramsNameAndAReason) {
    const BadCommandLine &c = GetParam();
    std::vector<std::string> arguments{EXAMPLE_SCENARIO};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Finished sim = RunProgram(TarvikSim(arguments));

    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr(std::string("tarvik-sim: ") + c.error + "\nRun with --help for more information."));
    EXPECT_EQ(sim.out.find("attach"), std::string::npos) << sim.out;
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadCommandLines,
    testing::Values(BadCommandLine{"PortNotANumber", {"--port", "abc"}, "--port: abc is not a number (a port is 1 to 65535)"},
                    BadCommandLine{"PortInHex", {"--port", "0x10"}, "--port: 0x10 is not a number (a port is 1 to 65535)"},
                    BadCommandLine{"PortWithASign", {"--port", "+80"}, "--port: +80 is not a number (a port is 1 to 65535)"},
                    BadCommandLine{"PortPastTheLast", {"--port", "70000"}, "--port: 70000 is outside 1 to 65535"},
                    BadCommandLine{"PortZero", {"--port", "000"}, "--port: 000 is outside 1 to 65535"},
                    BadCommandLine{"UnknownOption", {"--bogus"}, "The following argument was not expected: --bogus"},
                    BadCommandLine{"PortAndSerial", {"--port", "1", "--serial"}, "--port excludes --serial"}),
    [](const testing::TestParamInfo<BadCommandLine> &info) { return std::string(info.param.name); });

TEST(BadCommandLines, APortWithLeadingZerosIsTheDecimalNumber) {
    ScenarioRun run;
    DeviceSim device(run.folder.path, "");
    // CLI11 alone reads "0" and digits as octal.
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", "00" + std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("link: connected to 127.0.0.1:" + std::to_string(device.port) + "\n"));
}

TEST(BadInputs, AScenarioFolderThatIsAFileIsNamedAsSuch) {
    TempFolder folder;
    WriteFile(folder.path / "scenario", "a file\n");
    Finished sim = RunProgram(TarvikSim({(folder.path / "scenario").string()}));

    EXPECT_EQ(sim.exitCode, 2) << sim.out << sim.err;
    EXPECT_THAT(sim.err, HasSubstr((folder.path / "scenario").string() + ": is not a folder"));
}

// The line ends of a text, made LF, CR LF or CR.
std::string WithLineEnds(const std::string &text, const std::string &end) {
    std::string changed;
    for (char c : text) changed += c == '\n' ? end : std::string(1, c);
    return changed;
}

// Forms of the same scenario that tools write: each runs as the example
// does. Pytaj=1 shows that settings.ini was read (no notice), and no remark
// that its Param was.
struct GoodInput {
    const char *name;
    const char *folder;  // the scenario folder's name
    const char *lineEnd;
    bool semicolons;     // records.csv as a Polish spreadsheet writes it
    bool byteOrderMark = false;  // each file opening with UTF-8's, as a Windows editor saves it
};

class GoodInputs : public testing::TestWithParam<GoodInput> {};

TEST_P(GoodInputs, RunAsTheExampleDoes) {
    const GoodInput &c = GetParam();
    ScenarioRun run(c.folder);
    std::string settings = "; stored\n[KVXBox]\nPytaj=1\n[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,COM1,0\n";
    std::string records = c.semicolons ? "description;text\n" : "description,text\n";
    for (const Goods &goods : ExampleGoods)
        records += goods.description + (c.semicolons ? ";" : ",") + "\"" + goods.text + "\"\n";
    const std::string opening = c.byteOrderMark ? "\xEF\xBB\xBF" : "";
    WriteFile(run.scenario / "settings.ini", opening + WithLineEnds(settings, c.lineEnd));
    WriteFile(run.scenario / "records.csv", opening + WithLineEnds(records, c.lineEnd));
    WriteFile(run.scenario / "scenario.toml",
              opening + WithLineEnds(ReadFile(fs::path(EXAMPLE_SCENARIO) / "scenario.toml"), c.lineEnd));
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_EQ(ReadFile(device.goods), GoodsList(ExampleGoods, AllOf(ExampleGoods)));
    EXPECT_EQ(sim.out.find("notice:"), std::string::npos) << sim.out;
    EXPECT_EQ(sim.out.find("remark:"), std::string::npos) << sim.out;
}

INSTANTIATE_TEST_SUITE_P(Forms, GoodInputs,
                         testing::Values(GoodInput{"LineFeeds", "scenario", "\n", false},
                                         GoodInput{"CarriageReturnLineFeeds", "scenario", "\r\n", false},
                                         GoodInput{"CarriageReturnsAlone", "scenario", "\r", false},
                                         GoodInput{"Semicolons", "scenario", "\n", true},
                                         GoodInput{"SemicolonsAndCarriageReturns", "scenario", "\r\n", true},
                                         GoodInput{"ByteOrderMarks", "scenario", "\r\n", false, true},
                                         GoodInput{"PolishLettersInThePath", "scenariusz źdźbło żółć", "\n", false}),
                         [](const testing::TestParamInfo<GoodInput> &info) { return std::string(info.param.name); });

// What records.csv promises to take, at its limits: each record reaches the
// device whole, as written.
TEST(GoodInputs, RecordsAtTheLimitsTheReaderPromisesReachTheDeviceWhole) {
    ScenarioRun run;
    const std::vector<Goods> goods{
        {"Ser \"Gouda\" plastry", "7;8,29;\"B\""},      // quotes inside quoted fields, doubled
        {"\"Kawa\"", "\"\""},                            // ... at a field's both ends, and alone
        {"Cukier biały", "2 kg"},                         // blanks and tabs around unquoted fields
        {"TEKST 137", std::string(137, '7')},             // the text's whole room
        {std::string(152, 'D'), std::string(100, 'T')},   // the goods line's whole room
    };
    WriteFile(run.scenario / "records.csv",
              "description,text\n"
              "\"Ser \"\"Gouda\"\" plastry\",\"7;8,29;\"\"B\"\"\"\n"
              "\"\"\"Kawa\"\"\",\"\"\"\"\"\"\n"
              "  \tCukier biały \t,  2 kg\t \n"
              "TEKST 137," + std::string(137, '7') + "\n" +
              std::string(152, 'D') + "," + std::string(100, 'T') + "\n");
    DeviceSim device(run.folder.path, "");
    Finished sim = RunProgram(TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_EQ(ReadFile(device.goods), GoodsList(goods, AllOf(goods)));
}

// An answer is any 16-bit value, written signed or not: from the scenario
// as a string, or typed at the console.
struct WideAnswerCase {
    const char *name;
    bool typed;
};

class WideAnswers : public testing::TestWithParam<WideAnswerCase> {};

TEST_P(WideAnswers, UpTo65535AreTakenAsTheirSixteenBits) {
    ScenarioRun run;
    WriteFile(run.scenario / "scenario.toml",
              "[host]\ncommands = [0x3F00, 0x3F00]\n[questions]\nanswers = [\"32768\", \"65535\"]\n");
    DeviceSim device(run.folder.path, "");
    std::vector<std::string> argv = TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)});
    if (GetParam().typed) {
        argv.push_back("-i");
        argv.insert(argv.begin(), {"/bin/sh", "-c", "printf '32768\\n65535\\n' | \"$0\" \"$@\""});
    }
    Finished sim = RunProgram(argv);
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    std::size_t first = sim.out.find("answer: neither (0x8000)");
    EXPECT_NE(first, std::string::npos) << sim.out;
    EXPECT_NE(sim.out.find("answer: neither (0xFFFF)", first), std::string::npos) << sim.out;
    EXPECT_EQ(sim.out.find("not an answer"), std::string::npos) << sim.out;
    EXPECT_EQ(ReadFile(device.goods), "");
}

INSTANTIATE_TEST_SUITE_P(Questions, WideAnswers,
                         testing::Values(WideAnswerCase{"FromTheScenario", false}, WideAnswerCase{"Typed", true}),
                         [](const testing::TestParamInfo<WideAnswerCase> &info) { return std::string(info.param.name); });

// The simulator's own remarks on what the plug-in reads without a check.
struct RemarkCase {
    const char *name;
    const char *settings;
    const char *toml;  // in place of the example's; none when null
    std::string remark;
};

class Remarks : public testing::TestWithParam<RemarkCase> {};

TEST_P(Remarks, AreTheSimulatorsOwnAndTheTransferStillRuns) {
    const RemarkCase &c = GetParam();
    ScenarioRun run;
    WriteFile(run.scenario / "settings.ini", c.settings);
    if (c.toml != nullptr) WriteFile(run.scenario / "scenario.toml", c.toml);
    DeviceSim device(run.folder.path, "");
    // The remarks come before the attach, whatever the dry run's check of
    // the entry then refuses (param_check_test.cpp): here it lets it pass.
    Finished sim = RunProgram(
        TarvikSim({run.scenario.string(), "--port", std::to_string(device.port), "--unchecked-param"}));
    device.Stop();

    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    EXPECT_THAT(sim.out, HasSubstr("\nremark: " + c.remark + "\n"));
}

const std::string ParamUnchecked =
    " (the plug-in does not check: it reads zeros and empty texts for what is missing)";
const char ExampleSettings[] = "[KVXBox]\nPytaj=1\n[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,COM1,0\n";

INSTANTIATE_TEST_SUITE_P(
    Scenario, Remarks,
    testing::Values(RemarkCase{"NoSection", "[KVXBox]\nPytaj=1\n", nullptr,
                               "settings.ini has no [Kasa1] Param, the link entry of register 1" + ParamUnchecked},
                    RemarkCase{"NoParam", "[KVXBox]\nPytaj=1\n[Kasa2]\nParam=1,2,3,4,5,6,N,8,9,10,11,12,C,14\n", nullptr,
                               "settings.ini has no [Kasa1] Param, the link entry of register 1" + ParamUnchecked},
                    RemarkCase{"FewerFields", "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0\n", nullptr,
                               "[Kasa1] Param has 9 of its 14 fields" + ParamUnchecked},
                    RemarkCase{"EmptyParam", "[Kasa1]\nParam=\n", nullptr,
                               "[Kasa1] Param is empty" + ParamUnchecked},
                    RemarkCase{"MoreFields", "[Kasa1]\nParam=1,9600,8,0,1,2,N,90,0,3,4,0,COM1,0,15\n", nullptr,
                               "[Kasa1] Param has 15 fields, more than its 14 (the plug-in does not check: it reads "
                               "the first 14, and nothing of the rest)"},
                    RemarkCase{"NegativeCount", ExampleSettings, "[host]\ncount = -3\n",
                               "[host] count is -3, below 0: a transfer opens the link and sends no record (the "
                               "plug-in does not check)"}),
    [](const testing::TestParamInfo<RemarkCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace simtest
