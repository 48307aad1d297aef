// The benchmarks' clock and the table they print: every figure is measured
// side by side with its floor in the same rounds, and reported as the median
// of the rounds with the lowest and highest value beside it.
#pragma once
#include <x86intrin.h>

#include <cstdint>
#include <string>
#include <vector>

// The time-stamp counter, fenced so that the timed work stays between reads
// (lfence by hand: the build targets i686, which lacks the SSE2 intrinsic).
inline uint64_t Ticks() {
    __asm__ volatile("lfence" ::: "memory");
    uint64_t t = __rdtsc();
    __asm__ volatile("lfence" ::: "memory");
    return t;
}

// Counter ticks per microsecond, measured against QueryPerformanceCounter.
double TicksPerMicrosecond();

// The ticks that one run of work took.
double TicksOf(void (*work)());
// The fewest ticks that work took in any of its runs: the run that no
// interruption by the system or another process fell into. before, when
// given, runs ahead of each run, untimed.
double FewestTicks(int runs, void (*work)(), void (*before)());

// A measurement of one chunk of work: the cost of one operation in it.
using Measurement = double (*)();

// Runs the measurements for the given number of rounds, each round a chunk
// of every measurement in turn, chunks times over, the order turning from
// chunk to chunk; a measurement's value of a round is its fewest of the
// round's chunks, the chunk that no interruption fell into. The chunks of a
// round take turns within the same span of time, so that a machine whose
// speed changes moves a figure and its floor alike. Answers each
// measurement's values, one per round.
std::vector<std::vector<double>> RunSideBySide(int rounds, int chunks, const std::vector<Measurement> &measurements);

struct Spread {
    double median, low, high;
};
Spread SpreadOf(std::vector<double> values);

// Each round's measured value over its floor of the same round.
std::vector<double> Ratios(const std::vector<double> &measured, const std::vector<double> &floor);

void PrintTableHead();
// One row: the figure, its floor and their ratio against the goal (the
// highest ratio that meets it; 0 for a row that only informs). A ratio
// below 0.9 shows the floor broken, costing more than what stands on it:
// the row says so, and its goal counts as missed.
void PrintRow(const char *figure, const char *unit, const std::vector<double> &measured,
              const std::vector<double> &floor, double goal);
// A row of a growth: the same work at a larger size over a smaller one. The
// smaller is no floor of the larger (less than 1 is a fine growth), so the
// row has no floor check.
void PrintGrowthRow(const char *figure, const char *unit, const std::vector<double> &larger,
                    const std::vector<double> &smaller, double goal);

// The goal column of a row that is not a ratio, counted with the others:
// "<= goal met" or "<= goal MISSED".
std::string GoalVerdict(double value, double goal, const char *format);
// The closing line: how many goals were met and how many missed.
void PrintGoalCount();
