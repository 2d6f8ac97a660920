// The call finder on field-like recordings: sweep trains in white noise at every threshold of the
// threshold popup, calls that run up to the end of the recording, the noise level it reports, and
// long constant-frequency calls at the common sampling rates.

#include "CallFinderTestSupport.h"
#include "sound/Biquad.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace callfindertest;

namespace {

const char* const kThresholdTitles[]
    = {"-36 dB", "-42 dB", "-48 dB", "-54 dB", "-60 dB", "-66 dB"};

float dbfs(double db)
{
    return float(std::pow(10.0, db / 20));
}

// A call whose frequency follows `frequencyAt` (Hz, of the time in s from the onset), with 0.3 ms
// raised-cosine edges, added into `samples` at `onset` s; the phase is continuous.
template<typename Frequency>
void addCall(std::vector<float>& samples, double rate, double onset, double duration,
    float amplitude, Frequency frequencyAt)
{
    const auto first = int64_t(std::llround(onset * rate));
    const auto length = int64_t(std::llround(duration * rate));
    const double edge = 0.0003 * rate;
    double phase = 0;
    for (int64_t i = 0; i < length && first + i < int64_t(samples.size()); ++i) {
        const double t = double(i) / rate;
        const double fromEdge = double(std::min(i, length - 1 - i));
        const double gain
            = fromEdge >= edge ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * fromEdge / edge);
        samples[size_t(first + i)] += amplitude * float(gain * std::sin(phase));
        phase += 2 * std::numbers::pi * frequencyAt(t) / rate;
    }
}

void highPass10kHz(std::vector<float>& samples, double rate)
{
    Biquad::highPass(10000, rate, std::numbers::sqrt2 / 2).process(samples, samples);
}

struct Train {
    std::vector<float> samples;
    std::vector<double> onsetsMs;
};

// 0.5 s at 500 kHz: six steep sweeps 95 → 30 kHz of 4 ms (a Myotis search call) at −10 dBFS in
// white noise, the last ending 1 ms before the end of the recording.
Train myotisTrain(double noiseDb, bool highPassed, uint32_t seed)
{
    constexpr double rate = 500000;
    Train train {testsupport::noise(250000, dbfs(noiseDb), seed), {}};
    for (double onset : {0.030, 0.110, 0.190, 0.270, 0.350, 0.495 - 0.004}) {
        addCall(train.samples, rate, onset, 0.004, dbfs(-10),
            [](double t) { return 95000 + (30000 - 95000) * t / 0.004; });
        train.onsetsMs.push_back(onset * 1000);
    }
    if (highPassed)
        highPass10kHz(train.samples, rate);
    return train;
}

struct Search {
    std::vector<CallMeasurements> calls;
    double noiseLevel = 0;
    double thresholdBelowNoiseDb = 0;
};

Search search(const std::vector<float>& samples, double rate, double threshold)
{
    SoundHolder holder(samples, rate);
    CallFinderParameters parameters = firstLaunchParameters();
    parameters.zfthreshold = threshold;
    QZCallFinder finder(parameters);
    finder.setSamplerate(int(rate));
    finder.setDelayFactor(1);
    finder.setDelegate(&holder);
    Search result;
    result.calls = finder.runCallFinder(0, int64_t(samples.size()), false);
    result.noiseLevel = finder.noiseLevel();
    result.thresholdBelowNoiseDb = finder.thresholdBelowNoiseDb();
    return result;
}

std::string describe(const std::vector<CallMeasurements>& calls)
{
    std::string text;
    for (const CallMeasurements& c : calls)
        text += " [" + std::to_string(c.value(CallValue::Start)) + " ms, "
            + std::to_string(c.value(CallValue::Size)) + " ms]";
    return text;
}

} // namespace

TEST(FinderThresholds, EveryCallOfASweepTrainAtEveryThresholdAboveTheNoise)
{
    for (double noiseDb : {-70.0, -60.0, -50.0, -40.0}) {
        for (bool highPassed : {false, true}) {
            const Train train = myotisTrain(noiseDb, highPassed, 5);
            for (const char* title : kThresholdTitles) {
                const double threshold = CallFinderParameters::thresholdForTitle(QLatin1String(title));
                if (threshold <= dbfs(noiseDb))
                    continue;
                SCOPED_TRACE(std::string(title) + ", noise " + std::to_string(int(noiseDb))
                    + " dBFS" + (highPassed ? ", high-passed" : ", raw"));
                const Search s = search(train.samples, 500000, threshold);
                ASSERT_EQ(s.calls.size(), train.onsetsMs.size()) << describe(s.calls);
                for (size_t i = 0; i < s.calls.size(); ++i) {
                    EXPECT_NEAR(s.calls[i].value(CallValue::Start), train.onsetsMs[i], 1.0);
                    EXPECT_NEAR(s.calls[i].value(CallValue::Size), 4.0, 1.5);
                }
            }
        }
    }
}

TEST(FinderThresholds, ACallThatRunsToTheEndOfTheRecordingIsMeasured)
{
    // One sweep of 5 ms after a first one, ending `tailMs` before the last sample.
    for (double tailMs : {1.0, 0.2, 0.0}) {
        SCOPED_TRACE(tailMs);
        std::vector<float> samples = testsupport::noise(150000, dbfs(-60), 9);
        const double lastOnset = 0.300 - 0.005 - tailMs / 1000;
        for (double onset : {0.100, lastOnset})
            addCall(samples, 500000, onset, 0.005, dbfs(-10),
                [](double t) { return 80000 - 40000 * t / 0.005; });
        const Search s = search(samples, 500000, 0.015625);
        ASSERT_EQ(s.calls.size(), 2u) << describe(s.calls);
        EXPECT_NEAR(s.calls[1].value(CallValue::Start), lastOnset * 1000, 1.0);
        EXPECT_GT(s.calls[1].value(CallValue::Size), 3.5f);
        EXPECT_NEAR(s.calls[1].value(CallValue::SFreq), 80.0, 4.0);
    }
}

TEST(FinderThresholds, NoiseLevelAndHowFarTheThresholdLiesBelowIt)
{
    for (double noiseDb : {-70.0, -60.0, -50.0, -40.0}) {
        const Train train = myotisTrain(noiseDb, false, 21);
        for (const char* title : kThresholdTitles) {
            SCOPED_TRACE(std::string(title) + ", noise " + std::to_string(int(noiseDb)));
            const double threshold = CallFinderParameters::thresholdForTitle(QLatin1String(title));
            const Search s = search(train.samples, 500000, threshold);
            // The calls in some windows do not move the level.
            EXPECT_NEAR(20 * std::log10(s.noiseLevel), noiseDb, 0.5);
            const double below = noiseDb - 20 * std::log10(threshold);
            if (below > 0.5) {
                EXPECT_NEAR(s.thresholdBelowNoiseDb, below, 0.5);
            } else if (below < -0.5) {
                EXPECT_EQ(s.thresholdBelowNoiseDb, 0.0);
            }
        }
    }
    // A DC offset is no noise; a range too short for a window has no known noise.
    std::vector<float> offsetNoise = testsupport::noise(100000, dbfs(-60), 2);
    for (float& v : offsetNoise)
        v += 0.05f;
    EXPECT_NEAR(20 * std::log10(search(offsetNoise, 500000, 0.0004882).noiseLevel), -60.0, 0.5);
    const Search tiny = search(testsupport::noise(1000, 0.1f, 2), 500000, 0.0004882);
    EXPECT_EQ(tiny.noiseLevel, 0.0);
    EXPECT_EQ(tiny.thresholdBelowNoiseDb, 0.0);
}

TEST(FinderThresholds, LongConstantFrequencyCallsAreMeasuredWhole)
{
    // A horseshoe-bat call: an FM rise of `fmMs` from 12 kHz below the constant frequency, the
    // constant part, and an FM fall of `fmMs` to 20 kHz below it; `totalMs` in all.
    struct Case {
        double totalMs, cfKHz, fmMs;
    };
    const Case cases[] = {{20, 110, 2}, {55, 83, 3}, {40, 105, 4}, {60, 80, 2}};
    for (double rate : {250000.0, 384000.0, 500000.0}) {
        for (const Case& c : cases) {
            for (double noiseDb : {-200.0, -60.0}) {
                SCOPED_TRACE(std::to_string(int(rate)) + " Hz, " + std::to_string(c.totalMs)
                    + " ms at " + std::to_string(c.cfKHz) + " kHz, noise "
                    + std::to_string(int(noiseDb)));
                const auto count = int64_t(0.4 * rate);
                std::vector<float> samples = noiseDb < -150
                    ? std::vector<float>(size_t(count), 0.0f)
                    : testsupport::noise(count, dbfs(noiseDb), 4);
                const double total = c.totalMs / 1000, fm = c.fmMs / 1000, cf = c.cfKHz * 1000;
                const auto frequencyAt = [&](double t) {
                    if (t < fm)
                        return cf - 12000 * (1 - t / fm);
                    if (t > total - fm)
                        return cf - 20000 * (t - (total - fm)) / fm;
                    return cf;
                };
                const double onsets[] = {0.050, 0.250};
                for (double onset : onsets)
                    addCall(samples, rate, onset, total, dbfs(-12), frequencyAt);
                const Search s = search(samples, rate, 0.015625);
                ASSERT_EQ(s.calls.size(), 2u) << describe(s.calls);
                for (size_t i = 0; i < 2; ++i) {
                    const CallMeasurements& call = s.calls[i];
                    EXPECT_NEAR(call.value(CallValue::Start), onsets[i] * 1000, 1.5);
                    EXPECT_NEAR(call.value(CallValue::Size), c.totalMs, 3.0);
                    // The curve holds the constant frequency through the middle of the call.
                    const int middle = int(c.totalMs * 5);
                    EXPECT_NEAR(call.freq(middle).value_or(0.0f), c.cfKHz, 1.0);
                }
            }
        }
    }
}
