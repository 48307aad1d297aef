/*
 * Turns readings of the time-stamp counter into figures per round and prints them against their
 * floors and goals. RunSideBySide collects one value per round for each measurement, and the
 * printing functions pair those values round by round through Ratios and condense them with
 * SpreadOf. The verdicts add to counters shared by the whole program, which PrintGoalCount reads,
 * so it has to run after the last row.
 */
#include "measure.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

double TicksPerMicrosecond() {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    uint64_t ticksAtStart = Ticks();
    // With a frequency of 10,000,000 the span is 1,000,000 counts. The loop may overshoot it, so
    // the time is taken from the last reading: 240,480,000 ticks in 100,200 us give 2,400 per
    // microsecond.
    const LONGLONG span = frequency.QuadPart / 10;  // 100 ms
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart - start.QuadPart < span);
    uint64_t ticks = Ticks() - ticksAtStart;
    double microseconds = 1e6 * static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart;
    return static_cast<double>(ticks) / microseconds;
}

double TicksOf(void (*work)()) {
    uint64_t start = Ticks();
    work();
    return static_cast<double>(Ticks() - start);
}

double FewestTicks(int runs, void (*work)(), void (*before)()) {
    double fewest = HUGE_VAL;
    // With no runs the answer stays HUGE_VAL.
    for (int run = 0; run < runs; ++run) {
        before();
        fewest = std::min(fewest, TicksOf(work));
    }
    return fewest;
}

std::vector<std::vector<double>> RunSideBySide(int rounds, int chunks, const std::vector<Measurement> &measurements) {
    std::size_t n = measurements.size();
    std::vector<std::vector<double>> values(n);
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> fewest(n, HUGE_VAL);
        for (int chunk = 0; chunk < chunks; ++chunk) {
            for (std::size_t i = 0; i < n; ++i) {
                // Each chunk visits every measurement once but starts one further on, so that no
                // place in the order sticks to one of them: of four, round 0 runs 0 1 2 3 in its
                // first chunk and 1 2 3 0 in its second.
                std::size_t which = (i + round + chunk) % n;
                fewest[which] = std::min(fewest[which], measurements[which]());
            }
        }
        for (std::size_t i = 0; i < n; ++i) values[i].push_back(fewest[i]);
    }
    return values;
}

// Takes a copy, since sorting the caller's values would lose the order of rounds that Ratios
// relies on. The values must not be empty. For 1, 2, 4 and 9 the median is 3.
Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Dividing within a round cancels a change of the machine's speed between rounds: 10, 20, 30 over
// 10, 10, 30 give 1, 2, 1 with the median 1, where the medians alone would give 2. floor needs at
// least as many values as measured.
std::vector<double> Ratios(const std::vector<double> &measured, const std::vector<double> &floor) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.size(); ++i) ratios.push_back(measured[i] / floor[i]);
    return ratios;
}

namespace {

// The gap below 1 leaves room for noise: a ratio of 0.95 passes, one of 0.85 is broken.
constexpr double BrokenFloor = 0.9;
int GoalsMet, GoalsMissed, FloorsBroken;

// Three significant digits, without an exponent.
struct FigureText {
    char text[24];
};
// Answers the text by value, so that several figures can stand in one snprintf call, each living
// until that call is done. 123.4 becomes 123, 12.34 becomes 12.3 and 1.234 becomes 1.23.
FigureText Figure(double value) {
    FigureText f;
    std::snprintf(f.text, sizeof f.text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.3g", value);
    return f;
}

}  // namespace

void PrintTableHead() {
    std::printf("%-52s %-24s %-24s %-20s %s\n", "figure", "measured [low-high]", "floor [low-high]",
                "ratio [low-high]", "goal");
}

namespace {

void PrintRatioRow(const char *figure, const char *unit, const std::vector<double> &measured,
                   const std::vector<double> &floor, double goal, bool floorChecked) {
    Spread m = SpreadOf(measured), f = SpreadOf(floor), r = SpreadOf(Ratios(measured, floor));
    char ms[64], fs[64], rs[64], gs[64] = "(for comparison)";
    std::snprintf(ms, sizeof ms, "%s %s [%s-%s]", Figure(m.median).text, unit, Figure(m.low).text, Figure(m.high).text);
    std::snprintf(fs, sizeof fs, "%s %s [%s-%s]", Figure(f.median).text, unit, Figure(f.low).text, Figure(f.high).text);
    std::snprintf(rs, sizeof rs, "%.2f [%.2f-%.2f]", r.median, r.low, r.high);
    bool broken = floorChecked && r.median < BrokenFloor;
    // Decided ahead of GoalVerdict, which would count a ratio of 0.8 against a goal of 1.1 as met.
    // Both counters rise here, so FloorsBroken stays a part of GoalsMissed; a broken row without a
    // goal counts in neither.
    if (goal > 0 && broken) {
        std::snprintf(gs, sizeof gs, "<= %.2f MISSED: FLOOR BROKEN (< %.1f)", goal, BrokenFloor);
        ++GoalsMissed;
        ++FloorsBroken;
    } else if (goal > 0) {
        std::snprintf(gs, sizeof gs, "%s", GoalVerdict(r.median, goal, "%.2f").c_str());
    } else if (broken) {
        std::snprintf(gs, sizeof gs, "(for comparison) FLOOR BROKEN (< %.1f)", BrokenFloor);
    }
    std::printf("%-52s %-24s %-24s %-20s %s\n", figure, ms, fs, rs, gs);
    std::fflush(stdout);
}

}  // namespace

void PrintRow(const char *figure, const char *unit, const std::vector<double> &measured,
              const std::vector<double> &floor, double goal) {
    PrintRatioRow(figure, unit, measured, floor, goal, true);
}

void PrintGrowthRow(const char *figure, const char *unit, const std::vector<double> &larger,
                    const std::vector<double> &smaller, double goal) {
    PrintRatioRow(figure, unit, larger, smaller, goal, false);
}

// Counts on every call, so call it once per row. A value equal to the goal meets it, and format
// must take exactly one double.
std::string GoalVerdict(double value, double goal, const char *format) {
    bool met = value <= goal;
    ++(met ? GoalsMet : GoalsMissed);
    char limit[32];
    std::snprintf(limit, sizeof limit, format, goal);
    return std::string("<= ") + limit + (met ? " met" : " MISSED");
}

void PrintGoalCount() {
    std::printf("\ngoals: %d met, %d missed", GoalsMet, GoalsMissed);
    if (FloorsBroken > 0) std::printf(" (%d of them with the floor broken)", FloorsBroken);
    std::printf("\n");
}
