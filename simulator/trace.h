// The simulator's trace on stdout: the host calls the plug-in makes (all of
// them when verbose, else the messages it shows), each line that goes to the
// device and each answer byte, each question with its answer, progress.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

extern bool TraceVerbose;

// printf to stdout. On a console it writes whole UTF-8 texts as UTF-16, so
// that the console never sees a letter cut in two; elsewhere the bytes as
// they are, line feeds unchanged.
void Out(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Shows the host calls logged since the last show. Safe inside a service: it
// only reads the log.
void TraceHostCalls();
// Forgets the log, between commands, so that it stays small.
void TraceClearHostCalls();

// Announces a command's transfer of at most count records. Tables longer
// than the shown lines get a progress line each tenth instead (all lines
// when verbose).
void TraceTransferStart(int32_t count);
void TraceLineSent(std::string_view line);
// Whether each line and its answer is shown, or only progress and trouble.
bool TraceShowsEachLine();
void TraceNote(const std::string &text);  // an indented line of the trace

// A host text shown to the person, with its continuation lines indented.
void TraceHostText(const char *label, const char *mazovia);

// The name of a host box answer: "yes (0x5001)".
std::string AnswerName(int16_t answer);
