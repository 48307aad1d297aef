// run-scenario.sh as the tests run it, and the processes a run is made of,
// read from /proc.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scenario_run.h"

namespace simtest {

// The script's command line, with the builds the tests run.
std::vector<std::string> Script(std::vector<std::string> arguments);

// The copy of the example with that many records.
void WriteRecords(const ScenarioRun &run, int count);

// The copy's device answers that many records and then none: the run then
// waits out a time-out of 90 minutes, so that a test may act on a run that
// is sending however slow the test itself is.
void SilentAfter(const ScenarioRun &run, int answered);

// The processes below pid, and whether one still runs (a zombie is gone).
std::vector<pid_t> Descendants(pid_t pid);
bool Running(pid_t pid);
// A process as seen at one moment: its PID and its start time (field 22 of
// its stat). Long after, the kernel may have given the PID to another
// process, which is not the one seen.
struct Seen {
    pid_t pid = 0;
    unsigned long long started = 0;
};
std::vector<Seen> SeenNow(const std::vector<pid_t> &pids);
bool Running(const Seen &process);
std::string CommandLine(pid_t pid);

// The value of an environment variable of a running process.
std::string EnvironmentOf(pid_t pid, const std::string &name);

// tarvik-sim under a running script, once it runs; -1 if the script ends
// first.
pid_t TarvikSimOf(pid_t script);

// Until the script has started a process of its own: it has passed its
// first lines, which set its handlers, and Wine has not started yet; false
// if it ends first.
bool WaitUntilUnderWay(pid_t script);

pid_t ParentOf(pid_t pid);

// Whether `until` holds within the limit, looked at every 20 ms.
template <typename Condition>
bool Within(std::chrono::seconds limit, Condition until) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; !until();) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The work folders a run left in the temporary folder it was given.
std::vector<std::string> WorkFoldersIn(const std::filesystem::path &temporary);

// One command a gated run started, as the gate wrote it down.
struct Step {
    long number = 0;
    pid_t pid = 0, group = 0;
    std::string command;
};

// run-scenario.sh on a copy of the example with that many records and the
// options given, every command it starts by name going through the gate
// (step_gate.cpp), which holds the one `hold` names: its number, or "=" and
// the start of its command line. The run's temporary folder is its own.
struct GatedRun {
    ScenarioRun run;
    TempFolder control, gate, temporary;
    std::optional<Background> script;

    GatedRun(const std::string &hold, const std::vector<std::string> &options, int records);
    // A run the test left going is stopped in order, as a person stops it,
    // and waited for: its temporary folder holds its Wine server's socket,
    // and a server whose socket went first can be ended by no one.
    ~GatedRun();
    GatedRun(const GatedRun &) = delete;
    GatedRun &operator=(const GatedRun &) = delete;

    bool Held() const;
    bool Ended() const;
    std::vector<Step> Steps() const;
    std::string Log() const;
    // The held command goes on, once it waits on the FIFO (it says it is
    // held just before); false if it ended first.
    bool Release() const;
};

}  // namespace simtest
