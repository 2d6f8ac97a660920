// The whole search on synthetic recordings: sweeps in noise, time expansion, a second channel.

#include "CallFinderTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace callfindertest;

namespace {

// 1 s at 500 kHz: five sweeps 80 → 40 kHz of 5 ms at 100, 250, 400, 550 and 700 ms in noise.
std::vector<float> fiveSweeps()
{
    std::vector<float> samples = testsupport::noise(500000, 0.001f, 7);
    for (double onset : {0.100, 0.250, 0.400, 0.550, 0.700})
        testsupport::addSweep(samples, 500000, onset, 0.005, 80000, 40000, 0.5f);
    return samples;
}

std::vector<CallMeasurements> search(const SoundContainer& sound, int64_t start, int64_t count)
{
    SoundHolder holder(sound);
    QZCallFinder finder(firstLaunchParameters());
    finder.setSamplerate(sound.header().samplerate);
    finder.setDelayFactor(sound.header().timeExpansion);
    finder.setDelegate(&holder);
    return finder.runCallFinder(start, count, false);
}

void expectFiveSweeps(const std::vector<CallMeasurements>& calls)
{
    ASSERT_EQ(calls.size(), 5u);
    const double onsets[] = {100, 250, 400, 550, 700};
    for (size_t i = 0; i < calls.size(); ++i) {
        const CallMeasurements& c = calls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.callNumber, int(i + 1));
        EXPECT_NEAR(c.value(CallValue::Start), onsets[i], 0.5);
        EXPECT_NEAR(c.value(CallValue::Size), 5.0, 1.0);
        EXPECT_NEAR(c.value(CallValue::SFreq), 80.0, 3.0);
        EXPECT_NEAR(c.value(CallValue::EFreq), 40.0, 3.0);
        EXPECT_NEAR(c.value(CallValue::Startsample), onsets[i] * 500, 250);
        if (i == 0)
            EXPECT_EQ(c.value(CallValue::IPI), 0.0f);
        else
            EXPECT_NEAR(c.value(CallValue::IPI), 150.0, 0.5);
    }
}

} // namespace

TEST(CallFinderEndToEnd, FiveSweepsInNoise)
{
    const SoundContainer sound(fiveSweeps(), 500000);
    const auto calls = search(sound, 0, sound.sampleCount());
    expectFiveSweeps(calls);
    // The curve is sampled every 0.1 ms and falls from the start to the end frequency.
    const CallMeasurements& c = calls[0];
    for (int i = 1; c.callData.contains(QStringLiteral("Freq%1").arg(i)); ++i)
        EXPECT_NEAR(c.time(i).value_or(0.0f), 0.1 * i, 1e-3) << i;
}

TEST(CallFinderEndToEnd, AFaintOnsetMeasuredApartGivesWayToItsCall)
{
    // Two calls 100 ms apart: a faint 0.8 ms onset at 40 kHz, then 3 ms at 35 kHz, then an echo of
    // the call 2 ms after it.
    std::vector<float> samples = testsupport::noise(250000, 0.001f, 3);
    for (int64_t on : {100000, 150000}) {
        addTone(samples, 40000, on, on + 400, 0.1f);
        addTone(samples, 35000, on + 400, on + 1900, 0.5f);
        addTone(samples, 35000, on + 2900, on + 4400, 0.1f);
    }
    SoundHolder holder(samples);

    // The fixture holds what it is about: the onset is measured as a piece of its own, which the
    // call's range overlaps.
    QZCallFinder steps(firstLaunchParameters());
    steps.setSamplerate(500000);
    steps.setDelegate(&holder);
    steps.setSampleStart(0);
    steps.setSampleCount(int64_t(samples.size()));
    steps.computeZeroThreshold();
    steps.scanForCalls(false);
    const auto& pieces = steps.dataArray();
    ASSERT_GE(pieces.size(), 2u);
    const float fragmentEnd
        = pieces[0].value(CallValue::Startsample) + pieces[0].value(CallValue::Sizesample);
    ASSERT_LT(pieces[0].value(CallValue::Size), 1.0f);
    ASSERT_LT(pieces[1].value(CallValue::Startsample), fragmentEnd);

    const auto calls = search(holder.sound(), 0, int64_t(samples.size()));
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(calls[i].value(CallValue::Size), 2.5f) << "the call, not the onset";
        EXPECT_NEAR(calls[i].value(CallValue::EFreq), 35.0, 1.0);
        EXPECT_NEAR(calls[i].value(CallValue::Start), 200.0 + 100.0 * double(i), 1.0);
    }
    EXPECT_NEAR(calls[1].value(CallValue::IPI), 100.0, 0.5);
}

TEST(CallFinderEndToEnd, TimeExpandedRecordingGivesTheSameCalls)
{
    const SoundContainer realTime(fiveSweeps(), 500000);
    const SoundContainer expanded(fiveSweeps(), 50000);
    ASSERT_EQ(expanded.header().timeExpansion, 10);
    const auto a = search(realTime, 0, realTime.sampleCount());
    const auto b = search(expanded, 0, expanded.sampleCount());
    expectFiveSweeps(b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].callData, b[i].callData);
}

TEST(CallFinderEndToEnd, NoiseAloneGivesNoCalls)
{
    const SoundContainer sound(testsupport::noise(500000, 0.001f, 7), 500000);
    EXPECT_TRUE(search(sound, 0, sound.sampleCount()).empty());
}

TEST(CallFinderEndToEnd, SecondChannelPositionsAreRelativeToThatChannel)
{
    std::vector<float> stereo = testsupport::noise(500000, 0.001f, 3);
    const std::vector<float> second = fiveSweeps();
    stereo.insert(stereo.end(), second.begin(), second.end());
    SoundContainer sound(stereo, 500000);
    audioHeader header = sound.header();
    header.channelCount = 2;
    header.sampleCount = 500000;
    sound.setHeader(header);

    expectFiveSweeps(search(sound, 500000, 500000));
    EXPECT_TRUE(search(sound, 0, 500000).empty());
}

TEST(CallFinderEndToEnd, FindersRunSideBySide)
{
    // Finders share nothing but the read-only samples: four at once find what one finds alone.
    const SoundContainer sound(fiveSweeps(), 500000);
    const auto alone = search(sound, 0, sound.sampleCount());
    std::vector<std::future<std::vector<CallMeasurements>>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(
            std::launch::async, [&sound] { return search(sound, 0, sound.sampleCount()); }));
    for (auto& run : runs) {
        const auto calls = run.get();
        ASSERT_EQ(calls.size(), alone.size());
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].callData, alone[i].callData);
    }
}

TEST(CallFinderEndToEnd, ACallLateInALongRecordingMeasuresLikeAnEarlyOne)
{
    // 36 s at 500 kHz: the same sweep at 0.1 s and past 2^24 samples (33.6 s), where 32-bit sample
    // positions no longer hold a fraction.
    std::vector<float> samples = testsupport::noise(18000000, 0.001f, 11);
    for (double onset : {0.100, 35.000})
        testsupport::addSweep(samples, 500000, onset, 0.005, 80000, 40000, 0.5f);
    const SoundContainer sound(std::move(samples), 500000);
    const auto calls = search(sound, 0, sound.sampleCount());
    ASSERT_EQ(calls.size(), 2u);
    const CallMeasurements& early = calls[0];
    const CallMeasurements& late = calls[1];
    EXPECT_NEAR(late.value(CallValue::Start), 35000.0, 0.5);
    EXPECT_NEAR(late.value(CallValue::Size), early.value(CallValue::Size), 0.2);
    EXPECT_NEAR(late.value(CallValue::Size), 5.0, 1.0);
    EXPECT_NEAR(late.value(CallValue::SFreq), 80.0, 3.0);
    EXPECT_NEAR(late.value(CallValue::EFreq), 40.0, 3.0);
}
