// The cases of a model test: each case is a run of choices, drawn from a
// seed or enumerated one path after another, and replayable alone.
//
// A model asks Pick(n) for a class (one of n) wherever the host's behaviour
// forks, and Value() for what is left inside a class (which letters, which
// stray byte). Drawn, both come from the case's seed. Enumerated, Pick walks
// every path of classes in turn, while Value comes from one stream that
// every path starts afresh, so each path is one fixed case, and a path
// replays the choices it shares with the one before exactly, values and
// all, even where a value decides which classes are asked for next (a
// count decides how many records are walked).
#pragma once
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// A small generator with a 64-bit state: splitmix64, enough for test cases.
class CaseRandom {
public:
    explicit CaseRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) * n >> 32); }

private:
    uint64_t state_;
};

// The seed of case number index of a run from base: cases of one run are
// independent, and each can be replayed from its own seed alone.
inline uint64_t CaseSeed(uint64_t base, uint64_t index) { return CaseRandom(base ^ (index * 0xD1B54A32D192ED03ull)).Next(); }

class CaseChoices {
public:
    // A drawn case.
    static CaseChoices Drawn(uint64_t seed) { return CaseChoices(seed, false); }
    // The first path of an enumeration; Advance moves to the next.
    static CaseChoices Enumerated() { return CaseChoices(0, true); }

    uint32_t Pick(uint32_t n) {
        if (!enumerated_) return values_.Below(n);
        if (at_ < path_.size()) return path_[at_++].first;
        path_.push_back({0, n});
        ++at_;
        return 0;
    }
    // One of weights.size() classes: drawn, in proportion to its weight;
    // enumerated, each in turn like Pick.
    uint32_t Pick(std::initializer_list<uint32_t> weights) {
        if (enumerated_) return Pick(static_cast<uint32_t>(weights.size()));
        return Weighted(weights);
    }
    bool Enumerating() const { return enumerated_; }

    uint32_t Value(uint32_t n) { return values_.Below(n); }
    // Drawn in proportion to weights whatever the mode: for what is left
    // inside a class.
    uint32_t Weighted(std::initializer_list<uint32_t> weights) {
        uint32_t total = 0;
        for (uint32_t w : weights) total += w;
        uint32_t at = values_.Below(total), which = 0;
        for (uint32_t w : weights) {
            if (at < w) break;
            at -= w;
            ++which;
        }
        return which;
    }
    uint64_t Value64() { return values_.Next(); }

    // Enumerated: on to the next path; false after the last.
    bool Advance() {
        while (!path_.empty() && path_.back().first + 1 == path_.back().second) path_.pop_back();
        if (path_.empty()) return false;
        ++path_.back().first;
        at_ = 0;
        ++number_;
        values_ = CaseRandom(0);
        return true;
    }
    uint64_t Number() const { return number_; }  // of the enumerated path, from 0

private:
    CaseChoices(uint64_t seed, bool enumerated) : values_(seed), enumerated_(enumerated) {}

    CaseRandom values_;
    bool enumerated_;
    std::vector<std::pair<uint32_t, uint32_t>> path_;  // choice, number of classes
    std::size_t at_ = 0;
    uint64_t number_ = 0;
};

// How many cases a run draws and from which base: the default unless the
// environment variable of that name gives another.
inline uint64_t CaseSetting(const char *variable, uint64_t fallback) {
    const char *text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 0);
}

// A replay asked for in the environment: "d<seed>" for one drawn case (its
// seed as printed), "e<number>" for one enumerated path. Empty: none.
struct CaseReplay {
    bool asked = false;
    bool enumerated = false;
    uint64_t value = 0;
};

inline CaseReplay ReplayAsked(const char *variable) {
    CaseReplay replay;
    const char *text = std::getenv(variable);
    if (text == nullptr || (text[0] != 'd' && text[0] != 'e')) return replay;
    replay.asked = true;
    replay.enumerated = text[0] == 'e';
    replay.value = std::strtoull(text + 1, nullptr, 0);
    return replay;
}

// What a test of drawn cases found: the case a replay asked for, or the
// first of the drawn ones, that answered a difference (empty when none
// did); skipped when the replay asked for is an enumerated path.
struct DrawnCases {
    bool skipped = false;
    bool replayed = false;
    std::string failure;
};

// Runs the one drawn case that the environment's replayVariable asks for
// ("d<seed>"), or else count cases drawn from base, each by run(choices,
// replaying), up to the first that answers a difference: its report then
// names its seed and the setting that replays it alone.
template <typename Run> DrawnCases RunDrawnCases(const char *replayVariable, uint64_t count, uint64_t base, Run run) {
    DrawnCases found;
    CaseReplay replay = ReplayAsked(replayVariable);
    if (replay.asked) {
        found.skipped = replay.enumerated;
        found.replayed = true;
        if (!found.skipped) {
            CaseChoices choices = CaseChoices::Drawn(replay.value);
            found.failure = run(choices, true);
        }
        return found;
    }
    for (uint64_t i = 0; i < count && found.failure.empty(); ++i) {
        uint64_t seed = CaseSeed(base, i);
        CaseChoices choices = CaseChoices::Drawn(seed);
        std::string difference = run(choices, false);
        if (difference.empty()) continue;
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%016" PRIX64, seed);
        found.failure = "drawn case " + std::to_string(i) + " of base " + std::to_string(base) + ", seed " + hex +
                        ": " + difference + "replay: " + replayVariable + "=d" + hex;
    }
    return found;
}
