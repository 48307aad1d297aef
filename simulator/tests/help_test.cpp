// Every script of the tree and both programs answer --help and --version
// without doing their job: each is run with both from a scratch folder, by a
// path from there, its text checked, and nothing may be made in that folder
// or in the tree. A helper that scripts source (or a module the tools
// import), run on its own, says so and ends with 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "processes.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;
using testing::AnyOf;
using testing::HasSubstr;
using testing::StartsWith;

// The folders whose files are run: every file of theirs that opens with
// "#!" is a script, every other .sh or .py file a helper.
const char *const Folders[] = {"scripts", "simulator", "bench", "tools"};

// The project's version, as CMakeLists.txt's project() line gives it.
std::string ProjectVersion() {
    std::smatch found;
    std::string text = ReadFile(fs::path(SOURCE_DIR) / "CMakeLists.txt");
    return std::regex_search(text, found, std::regex(R"(\nproject\(\S+ VERSION ([0-9.]+))")) ? found[1].str() : "";
}

// Every file below the top folder but build/ and .git/, with its size and
// time: what a run may not add to or change.
std::map<std::string, std::string> TreeState() {
    std::map<std::string, std::string> state;
    fs::path top = SOURCE_DIR;
    for (auto entry = fs::recursive_directory_iterator(top); entry != fs::recursive_directory_iterator(); ++entry) {
        std::string relative = fs::relative(entry->path(), top).string();
        if (relative == "build" || relative == ".git") {
            entry.disable_recursion_pending();
            continue;
        }
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) != 0) continue;
        state[relative] = std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                          std::to_string(status.st_mtim.tv_nsec);
    }
    return state;
}

std::string Differences(const std::map<std::string, std::string> &before,
                        const std::map<std::string, std::string> &after) {
    std::string told;
    for (const auto &[path, state] : after)
        if (!before.contains(path)) told += "made " + path + "\n";
        else if (before.at(path) != state) told += "changed " + path + "\n";
    for (const auto &[path, state] : before)
        if (!after.contains(path)) told += "removed " + path + "\n";
    return told;
}

struct Script {
    fs::path file;
    std::string interpreter;  // from its first line: bash, sh, python3
};

struct Helper {
    fs::path file;
    std::string interpreter;  // bash or python3
};

void FindScripts(std::vector<Script> &scripts, std::vector<Helper> &helpers) {
    for (const char *folder : Folders)
        for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(SOURCE_DIR) / folder)) {
            std::string extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".sh" && extension != ".py")) continue;
            std::string text = ReadFile(entry.path());
            std::string first = text.substr(0, text.find('\n'));
            if (first.rfind("#!", 0) == 0) {
                std::string interpreter = first.substr(first.find_last_of(" /") + 1);
                scripts.push_back({entry.path(), interpreter});
            } else {
                helpers.push_back({entry.path(), extension == ".sh" ? "bash" : "python3"});
            }
        }
}

// The first line a script's --help must show: its opening comment's first
// line, or its docstring's.
std::string OpeningLine(const fs::path &file) {
    std::istringstream lines(ReadFile(file));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    if (line.rfind("\"\"\"", 0) == 0) {
        line.erase(0, 3);
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, "\"\"\"") == 0) line.erase(line.size() - 3);
        return line;
    }
    return line.rfind("# ", 0) == 0 ? line.substr(2) : line;
}

// A run from a folder of its own, by a path from there, in a plain
// environment (Python left to write its bytecode, as it does by default).
Finished RunFrom(const fs::path &folder, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/env", "-u", "PYTHONDONTWRITEBYTECODE", "/bin/sh", "-c",
                               "cd \"$0\" && exec \"$@\"", folder.string()});
    return RunProgram(argv, std::chrono::seconds(60));
}

TEST(Help, EveryScriptAnswersHelpAndVersionAndDoesNothingElse) {
    std::vector<Script> scripts;
    std::vector<Helper> helpers;
    FindScripts(scripts, helpers);
    ASSERT_FALSE(scripts.empty());
    const std::string version = ProjectVersion();
    ASSERT_FALSE(version.empty());
    for (const Script &script : scripts)
        for (const char *option : {"--help", "-h", "--version"}) {
            SCOPED_TRACE(script.file.string() + " " + option);
            TempFolder scratch;
            auto before = TreeState();
            Finished run =
                RunFrom(scratch.path, {script.interpreter, fs::relative(script.file, scratch.path).string(), option});
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            if (std::string(option) == "--version") {
                EXPECT_EQ(run.out, script.file.filename().string() + " " + version + "\n");
            } else {
                EXPECT_THAT(run.out, StartsWith(OpeningLine(script.file))) << run.out;
            }
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(fs::is_empty(scratch.path)) << "made in the folder it ran in";
            EXPECT_EQ(Differences(before, TreeState()), "");
        }
    for (const Helper &helper : helpers) {
        SCOPED_TRACE(helper.file.string());
        TempFolder scratch;
        auto before = TreeState();
        Finished run = RunFrom(scratch.path, {helper.interpreter, fs::relative(helper.file, scratch.path).string()});
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_THAT(run.err, StartsWith(helper.file.filename().string() + ": to be "));
        EXPECT_THAT(run.err, AnyOf(HasSubstr("to be sourced by the scripts"), HasSubstr("to be imported by the")));
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_empty(scratch.path));
        EXPECT_EQ(Differences(before, TreeState()), "");
        // Sourced, as the scripts and tests source it, it says nothing.
        if (helper.interpreter == "bash") {
            Finished sourced = RunFrom(scratch.path, {"/bin/bash", "-c", "source \"$0\"", helper.file.string()});
            EXPECT_EQ(sourced.exitCode, 0) << sourced.err;
            EXPECT_EQ(sourced.out + sourced.err, "");
        }
    }
}

struct ProgramCase {
    const char *name;
    const char *helpText;  // in its --help
};

class ProgramHelp : public testing::TestWithParam<ProgramCase> {};

// tarvik-sim through wine-run.sh, as ctest's emulator runs a program: the
// --help after the prefix is the program's, not the script's.
TEST_P(ProgramHelp, AnswersHelpAndVersionAndDoesNothingElse) {
    const ProgramCase &c = GetParam();
    const std::string name = c.name;
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        TempFolder scratch;
        auto before = TreeState();
        std::vector<std::string> argv =
            name == "tarvik-sim" ? TarvikSim({option}) : std::vector<std::string>{DEVICE_SIM_PATH, option};
        Finished run = RunFrom(scratch.path, argv);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        std::string out = run.out;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        if (std::string(option) == "--version") {
            EXPECT_EQ(out, name + " " + ProjectVersion() + "\n");
        } else {
            EXPECT_THAT(out, HasSubstr(c.helpText));
            EXPECT_THAT(out, testing::Not(HasSubstr("wine-run.sh PREFIX PROGRAM")));
        }
        EXPECT_TRUE(fs::is_empty(scratch.path));
        EXPECT_EQ(Differences(before, TreeState()), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Help, ProgramHelp,
                         testing::Values(ProgramCase{"tarvik-sim", "Exit codes:"},
                                         ProgramCase{"device-sim", "--timeout"}),
                         [](const testing::TestParamInfo<ProgramCase> &info) {
                             std::string name = info.param.name;
                             return name == "tarvik-sim" ? std::string("TarvikSim") : std::string("DeviceSim");
                         });

}  // namespace
}  // namespace simtest
