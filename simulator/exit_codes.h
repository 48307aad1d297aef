// tarvik-sim's exit codes, with what each means; --help lists them from here.
// simulator/run-scenario.sh adds 6 of its own (a run without its result
// line), and gives 7 to evidence that --keep could not copy: a new code
// here takes another number.
#pragma once

enum Exit : int {
    ExitDone = 0,
    ExitIncomplete = 1,
    ExitBadInput = 2,
    ExitRefused = 3,
    ExitInterrupted = 4,
    ExitCrashed = 5,
    ExitTraceLost = 7,
};

struct ExitMeaning {
    Exit code;
    const char *meaning;
};

inline constexpr ExitMeaning ExitMeanings[] = {
    {ExitDone, "every command ran; each transfer sent every record (up to the count) and each was answered ACK, "
               "and the device sent nothing else, or the send question was declined and nothing was sent"},
    {ExitIncomplete, "a transfer did not go through: the link did not open, it ended early, records went out "
                     "that the device did not acknowledge, or the device sent bytes that answered no line (before a "
                     "line, or after the last answer)"},
    {ExitBadInput, "a bad command line or scenario, or no plug-in to load: nothing ran; or the register's Param as "
                   "the host read it: a field not filled whole, or a port or speed the serial road would refuse "
                   "(the link refused before it opened, nothing sent; --unchecked-param goes on)"},
    {ExitRefused, "the plug-in refused the attach"},
    {ExitInterrupted, "Ctrl-C (SIGINT) stopped the run: no new line, the link closed, the plug-in detached"},
    {ExitCrashed, "a crash: a structured exception (access violation, the plug-in's own) or an uncaught C++ "
                  "exception ended the run"},
    {ExitTraceLost, "the run went as for 0, but a write to the trace file (--trace) failed and the file lacks its "
                    "end (stderr says why; after another end its code stands, and stderr says it too)"},
};
