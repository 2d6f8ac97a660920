#pragma once
// A recording of sweeps open in its window while the document works: the documents' jobs held at
// a gate, calls found again to see that the document's calls lie on their sound, and the sound
// compared with a file on disk. For the DocumentAtWork tests.
#include "AppTestSupport.h"

#include "calls/CallFinderDelegate.h"
#include "calls/CallFinderParameters.h"
#include "calls/CallMeasurements.h"
#include "calls/QZCallFinder.h"
#include "framework/core/DocumentJobs.h"
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace atwork {

constexpr int kRate = 500000;
constexpr int64_t kMsSamples = kRate / 1000;
constexpr int64_t kSamples = 400000;

// 0.8 s of quiet noise with a sweep of 4 ms (80 → 40 kHz) every 100 ms from 50 ms on.
inline std::vector<float> sweeps()
{
    std::vector<float> samples = testsupport::noise(kSamples, 0.003f, 29);
    for (int k = 0; k < 8; ++k)
        testsupport::addSweep(samples, kRate, 0.05 + 0.1 * k, 0.004, 80000, 40000, 0.4f);
    return samples;
}

// Holds the documents' jobs at a gate until release(): a job started meanwhile is kept (its
// document sees it running) and starts, in the order given, once the gate opens; jobs started
// after a point can be let through first.
class JobGate {
public:
    JobGate() { DocumentJobs::holdNewJobs(true); }
    ~JobGate() { release(); }
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;
    bool isOpen() const { return m_released; }
    // The jobs held so far; the jobs held from `first` on start, the earlier ones stay held.
    size_t heldCount() const { return DocumentJobs::heldJobCount(); }
    void startFrom(size_t first) { DocumentJobs::startHeldJobsFrom(first); }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        DocumentJobs::holdNewJobs(false);
    }

private:
    bool m_released = false;
};

struct Range {
    double start = 0;
    double size = 0;
};

inline Range rangeOf(const CallMeasurements& call)
{
    return {call.value(CallValue::Startsample), call.value(CallValue::Sizesample)};
}

// The calls the finder finds in `sound` now, with the settings the document's search uses.
inline std::vector<Range> findAgain(const SoundContainer& sound)
{
    std::vector<Range> found;
    for (const CallMeasurements& call : apptest::findCallsIn(sound))
        found.push_back(rangeOf(call));
    return found;
}

// An empty text when `calls` are, one for one, the calls found again in `sound` (starts within
// half a millisecond); otherwise what differs.
inline std::string callsOffTheirSound(
    const std::vector<CallMeasurements>& calls, const SoundContainer& sound)
{
    std::vector<Range> found = findAgain(sound);
    std::vector<Range> held;
    for (const CallMeasurements& call : calls)
        held.push_back(rangeOf(call));
    const auto byStart = [](const Range& a, const Range& b) { return a.start < b.start; };
    std::sort(found.begin(), found.end(), byStart);
    std::sort(held.begin(), held.end(), byStart);
    std::string text;
    if (found.size() != held.size())
        text += std::to_string(held.size()) + " calls, " + std::to_string(found.size())
            + " found again; ";
    for (size_t i = 0; i < std::min(found.size(), held.size()); ++i)
        if (std::abs(found[i].start - held[i].start) > kMsSamples / 2)
            text += "a call at sample " + std::to_string(int64_t(held[i].start))
                + " where the sweep starts at " + std::to_string(int64_t(found[i].start)) + "; ";
    return text;
}

// Whether two sounds hold the same samples, give or take the 16-bit steps of a WAVE file.
inline bool sameSound(const SoundContainer& a, const SoundContainer& b)
{
    if (a.sampleCount() != b.sampleCount() || a.channelCount() != b.channelCount())
        return false;
    const auto x = a.channel(0);
    const auto y = b.channel(0);
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs(double(x[i]) - double(y[i])) > 2.0 / 32768)
            return false;
    return true;
}

} // namespace atwork
