#include "script_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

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

}  // namespace simtest
