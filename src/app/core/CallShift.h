#pragma once
// Keeps calls on their samples when samples are inserted into or removed from a sound: a call
// moves by whole samples ("Startsample"), which is what places it on the sound. Its start in ms
// ("Start") is its time in the recording as it was made and, with its number, names the call: it
// stays. The curve points ("Time<n>") count from the call's start and follow it.

#include "calls/CallMeasurements.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace callshift {

// Moves one call by `delta` samples (negative: towards the start). A call without "Startsample"
// stays as it is.
void moveCall(CallMeasurements& call, double delta);

// Samples were inserted: every call that starts at or after `at` moves on by `count` samples.
void moveCallsAfter(std::vector<CallMeasurements>& calls, int64_t at, int64_t count);

// How the samples of a sound moved through a row of edits, in the order they were made: what
// carries calls that lay on the sound before them (a calls file that describes the saved sound)
// onto the sound after them, by the rules the edits moved the sound's own calls with. A plain
// value; any thread.
class SampleMoves {
public:
    // `count` samples were inserted at `at`: a call starting at or after it moves on.
    void inserted(int64_t at, int64_t count);
    // The samples [first, last) of each range were removed (ranges ascending and disjoint, in
    // samples of the sound before the removal): a call whose start (whole samples, truncated)
    // lies in one is gone with its samples, any other moves back by what was removed before it.
    void removed(std::vector<std::pair<int64_t, int64_t>> ranges);
    void removed(int64_t from, int64_t count) { removed({{from, from + count}}); }
    // The samples were converted to another rate, `samplesAfter` of them: sample positions and
    // lengths take `scale`, to the nearest whole sample.
    void rescaled(double scale, int64_t samplesAfter);
    // The moves of `later` edits follow these.
    void append(const SampleMoves& later);
    bool empty() const { return m_steps.empty(); }
    void clear() { m_steps.clear(); }
    // How many edits these moves hold, and the moves of those after the first `steps`.
    size_t steps() const { return m_steps.size(); }
    SampleMoves after(size_t steps) const;
    // The sample count these moves leave of a sound of `samplesBefore` samples: when it is not
    // the count of the sound after the edits, an edit moved samples without telling how.
    int64_t samplesAfter(int64_t samplesBefore) const;

    struct Carried {
        std::vector<CallMeasurements> calls; // moved, in the order given
        std::vector<CallMeasurements> cutOut; // their samples were removed
    };
    Carried carry(std::vector<CallMeasurements> calls) const;
    // The same moves, step by step.
    bool operator==(const SampleMoves&) const = default;

private:
    struct Step {
        enum class Kind { Insert, Remove, Rescale } kind = Kind::Insert;
        int64_t at = 0;
        int64_t count = 0;
        double scale = 1;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        std::vector<int64_t> removedBefore; // per range: the samples of the ranges before it
        bool operator==(const Step&) const = default;
    };
    std::vector<Step> m_steps;
};

} // namespace callshift
