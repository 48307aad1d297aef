// The progress line on a terminal: while a transfer runs longer than a few
// seconds, or a wait for an answer longer than a second, one line on stderr,
// drawn again in place (records, rate, time left, the wait). Only where
// stderr is a console or a terminal; elsewhere none (the trace tells each
// line, or each tenth of a long table, there). Never in the trace file.
#pragma once
#include <cstdint>

void ProgressStart(int32_t total);        // a transfer of at most total records
void ProgressSent(int32_t sent);          // the sent-th line went out
void ProgressWaitStart(int64_t limitMs);  // its answer is awaited
void ProgressWaitEnd();
// From the loops that wait, at least this often: draws the line again when
// it is due.
void ProgressTick();
inline constexpr unsigned ProgressSliceMs = 100;
// Before a line of the trace goes out: the progress line gives way, and is
// drawn again only some time after the trace's latest line, which may reach
// the same terminal through a pipe.
void ProgressClear();
void ProgressEnd();
