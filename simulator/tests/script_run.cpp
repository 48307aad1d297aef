#include "script_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace simtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> Script(std::vector<std::string> arguments) {
    ::setenv("KVX_WINDOWS_BUILD", WINDOWS_BUILD, 1);
    ::setenv("KVX_NATIVE_BUILD", NATIVE_BUILD, 1);
    arguments.insert(arguments.begin(), RUN_SCENARIO_PATH);
    return arguments;
}

void WriteRecords(const ScenarioRun &run, int count) {
    std::string csv = "description,text\n";
    for (int i = 1; i <= count; ++i) csv += "Towar " + std::to_string(i) + "," + std::to_string(i) + "\n";
    WriteFile(run.scenario / "records.csv", csv);
}

void SilentAfter(const ScenarioRun &run, int answered) {
    WriteFile(run.scenario / "device.script", "ack*" + std::to_string(answered) + ",silent\n");
    std::string toml = ReadFile(run.scenario / "scenario.toml");
    std::size_t unit = toml.find("time_unit_ms = 100 ");
    if (unit == std::string::npos) throw std::runtime_error("the example's scenario.toml sets no time unit of 100 ms");
    WriteFile(run.scenario / "scenario.toml", toml.replace(unit, 18, "time_unit_ms = 60000"));
}

std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> found{pid};
    for (std::size_t at = 0; at < found.size(); ++at)
        for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = ReadFile(entry.path() / "stat");
            std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int parent = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == found[at])
                found.push_back(std::stoi(name));
        }
    found.erase(found.begin());
    return found;
}

bool Running(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.size() <= close + 2 || stat[close + 2] != 'Z';
}

namespace {

// Field 22 of the process's stat, 0 when there is no such process.
unsigned long long StartTime(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {}
    unsigned long long started = 0;
    fields >> started;
    return started;
}

}  // namespace

std::vector<Seen> SeenNow(const std::vector<pid_t> &pids) {
    std::vector<Seen> seen;
    for (pid_t pid : pids)
        if (unsigned long long started = StartTime(pid)) seen.push_back({pid, started});
    return seen;
}

bool Running(const Seen &process) { return Running(process.pid) && StartTime(process.pid) == process.started; }

std::string CommandLine(pid_t pid) {
    std::string line = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : line) if (c == '\0') c = ' ';
    return line;
}

std::string EnvironmentOf(pid_t pid, const std::string &name) {
    std::string all = ReadFile("/proc/" + std::to_string(pid) + "/environ");
    for (std::size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
        if (all.compare(at, name.size() + 1, name + "=") == 0) return all.substr(at + name.size() + 1, end - at - name.size() - 1);
    return "";
}

pid_t TarvikSimOf(pid_t script) {
    while (Running(script)) {
        for (pid_t pid : Descendants(script))
            if (CommandLine(pid).find("tarvik-sim.exe") != std::string::npos && !EnvironmentOf(pid, "WINEPREFIX").empty())
                return pid;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

bool WaitUntilUnderWay(pid_t script) {
    while (Running(script)) {
        if (!Descendants(script).empty()) return true;
        std::this_thread::sleep_for(100us);
    }
    return false;
}

pid_t ParentOf(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    int parent = 0;
    char state = 0;
    return close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent
                                                                                                              : 0;
}

std::vector<std::string> WorkFoldersIn(const fs::path &temporary) {
    std::vector<std::string> left;
    for (const fs::directory_entry &entry : fs::directory_iterator(temporary))
        if (entry.path().filename().string().rfind("tmp.", 0) == 0) left.push_back(entry.path().filename());
    return left;
}

GatedRun::GatedRun(const std::string &hold, const std::vector<std::string> &options, int records) {
    WriteRecords(run, records);
    const std::string path = std::getenv("PATH");
    std::set<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = std::min(path.find(':', at), path.size());
        std::error_code missing;
        for (const fs::directory_entry &entry : fs::directory_iterator(path.substr(at, end - at), missing)) {
            std::string name = entry.path().filename();
            if (::access(entry.path().c_str(), X_OK) == 0 && names.insert(name).second)
                fs::create_symlink(STEP_GATE_PATH, gate.path / name);
        }
        at = end + 1;
    }
    if (::mkfifo((control.path / "release").c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO");
    std::vector<std::string> argv = Script({run.scenario.string()});
    argv.insert(argv.end(), options.begin(), options.end());
    // bash by its path, so that the script's own process is no step.
    argv.insert(argv.begin(), {"/usr/bin/env", "PATH=" + gate.path.string() + ":" + path, "STEP_GATE_PATH=" + path,
                               "STEP_GATE_FOLDER=" + control.path.string(), "STEP_GATE_HOLD=" + hold,
                               "TMPDIR=" + temporary.path.string(), "/bin/bash"});
    script.emplace(argv, run.folder.path, "run-scenario");
}

GatedRun::~GatedRun() {
    if (!script || script->pid <= 0) return;
    ::kill(-script->pid, SIGTERM);
    if (Held()) Release();
    script->Wait(std::chrono::seconds(120));
    Within(std::chrono::seconds(120), [&] { return WorkFoldersIn(temporary.path).empty(); });
}

bool GatedRun::Held() const { return fs::exists(control.path / "held"); }

bool GatedRun::Ended() const { return !Running(script->pid); }

std::vector<Step> GatedRun::Steps() const {
    std::vector<Step> steps;
    std::istringstream lines(ReadFile(control.path / "steps"));
    for (std::string line; std::getline(lines, line);) {
        Step step;
        std::istringstream fields(line);
        if (fields >> step.number >> step.pid >> step.group && std::getline(fields >> std::ws, step.command))
            steps.push_back(step);
    }
    return steps;
}

std::string GatedRun::Log() const { return ReadFile(control.path / "steps"); }

bool GatedRun::Release() const {
    pid_t held = std::atoi(ReadFile(control.path / "held").c_str());
    while (true) {
        int fd = ::open((control.path / "release").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != ENXIO || !Running(held)) return false;
        std::this_thread::sleep_for(1ms);
    }
}

}  // namespace simtest
