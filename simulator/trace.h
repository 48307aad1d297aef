// The simulator's trace on stdout: the host calls the plug-in makes (all of
// them when verbose, else the messages it shows), each line that goes to the
// device and each answer byte, each question with its answer, progress.
// A quiet run (-q) shows on stdout only what OutAlways and TraceProblem
// write: the plug-in's file, problems, questions put to the person, the
// result lines and the summary. The trace file (--trace) takes every line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "simhost/simhost.h"

extern bool TraceVerbose;
extern bool TraceQuiet;

// Every line of the trace also goes to this file from now on, in UTF-8 as
// stdout has it; the reason when it cannot be written (it takes no write,
// and is then left as it was), else "".
std::string TraceToFile(const std::string &path);
// The reason the trace file lost lines (a write failed), or "".
std::string TraceFileFault();

// printf to stdout, a detail that a quiet run leaves out. On a console it
// writes whole UTF-8 texts as UTF-16, so that the console never sees a
// letter cut in two; elsewhere the bytes as they are, line feeds unchanged.
void Out(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, shown in a quiet run too.
void OutAlways(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "tarvik-sim: " and the text on stderr, and into the trace file.
void Complain(const std::string &text);

// One host call as it happens: with verbose every call, else the messages
// that the person sees (notice, message, formatted box, the system's box).
void TraceHostCall(const SimCall &call);

// Announces a command's transfer of at most count records. Tables longer
// than the shown lines get a progress line each tenth instead (all lines
// when verbose).
void TraceTransferStart(int32_t count);
// The record fetched for the next line, by its line in records.csv.
void TraceRecordFetched(int fileLine);
void TraceLineSent(std::string_view line);
// "record 7 (records.csv:8)": the record of the latest line sent.
std::string TraceRecordNamed();
// Whether each line and its answer is shown, or only progress and trouble.
bool TraceShowsEachLine();
void TraceNote(const std::string &text);     // an indented line of the trace
void TraceProblem(const std::string &text);  // ... that a quiet run shows too
// The command's transfer has ended: its progress line goes.
void TraceTransferEnd();

// A text shown to the person (in UTF-8), with its continuation lines
// indented; always: shown in a quiet run too.
void TraceText(const std::string &label, const std::string &text, bool always = false);

// The name of a host box answer: "yes (0x5001)".
std::string AnswerName(int16_t answer);
