// run-scenario.sh as the tests run it, and the processes a run is made of,
// read from /proc.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "scenario_run.h"

namespace simtest {

// The script's command line, with the builds the tests run.
std::vector<std::string> Script(std::vector<std::string> arguments);

// The copy of the example with that many records.
void WriteRecords(const ScenarioRun &run, int count);

// The processes below pid, and whether one still runs (a zombie is gone).
std::vector<pid_t> Descendants(pid_t pid);
bool Running(pid_t pid);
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

}  // namespace simtest
