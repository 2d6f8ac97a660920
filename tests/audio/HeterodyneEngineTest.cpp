#include "audio/core/HeterodyneEngine.h"

#include "AudioTestSupport.h"
#include "SoundServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Kind = HeterodyneEngine::Kind;

std::unique_ptr<HeterodyneEngine> selectionEngine(std::vector<float> samples, int rate, int osziFreq)
{
    auto engine = std::make_unique<HeterodyneEngine>(Kind::Selection);
    engine->setSampleRate(rate);
    engine->setSampleCount(int64_t(samples.size()));
    engine->setSamples(std::make_shared<const std::vector<float>>(std::move(samples)));
    engine->setOsziFreq(osziFreq);
    return engine;
}

// Built, looping and started, as the sheet's engine plays a range.
std::unique_ptr<HeterodyneEngine> runningEngine(std::vector<float> samples, int rate, int osziFreq, double preGainDb)
{
    auto engine = selectionEngine(std::move(samples), rate, osziFreq);
    engine->setPreGain(preGainDb);
    EXPECT_TRUE(engine->setup());
    engine->setLoop(true);
    engine->start();
    return engine;
}

std::vector<float> renderSeconds(HeterodyneEngine& engine, double seconds)
{
    std::vector<float> out(size_t(seconds * 44100));
    for (size_t at = 0; at < out.size(); at += 441)
        engine.render(out.data() + at, int64_t(std::min<size_t>(441, out.size() - at)));
    return out;
}

} // namespace

TEST(HeterodyneStep, OscillatorStepsAndConverterRates)
{
    struct Case {
        Kind kind;
        int64_t rate;
        int64_t freq;
        int64_t step;
    };
    const Case cases[] = {
        {Kind::Selection, 500000, 40000, 16000},
        {Kind::Selection, 44100, 50000, 22675},
        // The oscillator runs on the converter's time scale: 44100 Hz is taken as 441000 Hz.
        {Kind::Selection, 44100, 40000, 18140},
        {Kind::Selection, 8000, 100000, 250000},
        {Kind::Live, 384000, 20000, 10416},
        {Kind::Selection, 0, 40000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeterodyneEngine::oscillatorStep(c.kind, c.rate, c.freq), c.step) << c.rate << " " << c.freq;

    EXPECT_EQ(HeterodyneEngine::converterInputRate(Kind::Selection, 191999), 1919990);
    EXPECT_EQ(HeterodyneEngine::converterInputRate(Kind::Selection, 192000), 192000);
    EXPECT_EQ(HeterodyneEngine::converterInputRate(Kind::Live, 95999), 959990);
    EXPECT_EQ(HeterodyneEngine::converterInputRate(Kind::Live, 96000), 96000);
}

TEST(HeterodyneEngine, TooFewSamplesBuildNothing)
{
    auto short9999 = selectionEngine(std::vector<float>(9999, 0.1f), 500000, 40000);
    EXPECT_FALSE(short9999->setup());
    EXPECT_FALSE(short9999->isBuilt());
    auto enough = selectionEngine(std::vector<float>(10000, 0.1f), 500000, 40000);
    EXPECT_TRUE(enough->setup());

    auto badRate = selectionEngine(std::vector<float>(20000, 0.1f), 0, 40000);
    EXPECT_FALSE(badRate->setup());

    HeterodyneEngine live(Kind::Live);
    EXPECT_FALSE(live.setup()); // no input block yet
}

TEST(HeterodyneEngine, BlocksOf512CycleThroughTheRange)
{
    for (const bool loop : {true, false}) {
        auto engine = selectionEngine(std::vector<float>(10000, 0.1f), 500000, 40000);
        ASSERT_TRUE(engine->setup());
        engine->setLoop(loop);
        engine->start();
        int ended = 0;
        engine->rangeEnded = [&] { ++ended; };
        std::vector<int64_t> starts;
        for (int i = 0; i < 20; ++i) {
            ASSERT_NE(engine->renderSelectionBlock(512), nullptr);
            starts.push_back(engine->lastBlockStart());
        }
        EXPECT_EQ(starts[0], 0);
        EXPECT_EQ(starts[18], 9216);
        EXPECT_EQ(starts[19], 0) << "9728 + 512 passes the end: the block starts at 0 and ends the pass";
        if (loop) {
            EXPECT_TRUE(engine->isRunning());
            EXPECT_EQ(ended, 0);
            ASSERT_NE(engine->renderSelectionBlock(512), nullptr);
            EXPECT_EQ(engine->lastBlockStart(), 0);
        } else {
            EXPECT_FALSE(engine->isRunning());
            EXPECT_EQ(ended, 1);
        }
    }
}

TEST(HeterodyneEngine, PositionReportsAtMostEvery10000Samples)
{
    auto engine = selectionEngine(std::vector<float>(50000, 0.1f), 500000, 40000);
    ASSERT_TRUE(engine->setup());
    engine->setLoop(true);
    std::vector<int64_t> reports;
    engine->positionReport = [&](int64_t p) { reports.push_back(p); };
    for (int i = 0; i < 60; ++i)
        engine->renderSelectionBlock(512);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0], 0) << "the first block always reports";
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(std::abs(reports[i] - reports[i - 1]), 10000);
}

TEST(HeterodyneEngine, LiveBlockShorterThanTheCountGivesNoBlock)
{
    struct Source : LiveBlockSource {
        Block block;
        Block newestBlock() const override { return block; }
    } source;
    source.block = std::make_shared<const std::vector<float>>(8192, 0.1f);
    HeterodyneEngine live(Kind::Live);
    live.setLiveSource(&source);
    live.setSampleCount(8192);
    ASSERT_TRUE(live.setup());
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(live.renderLiveBlock(512), nullptr);
    source.block = std::make_shared<const std::vector<float>>(1024, 0.1f); // a shorter newest block
    EXPECT_EQ(live.renderLiveBlock(512), nullptr) << "block at 2048 would read past the 1024 samples";
}

TEST(HeterodyneEngine, DifferenceToneIsHeardAndFarTonesAreCut)
{
    const int rate = 500000;
    auto near = runningEngine(testsupport::sine(42000, rate, rate, 0.5f), rate, 40000, 0);
    const auto out = renderSeconds(*near, 1.0);
    const std::vector<float> tail(out.begin() + 4410, out.end());
    EXPECT_NEAR(soundserver::peakFrequency(tail, 44100), 2000.0, 20.0);

    auto far = runningEngine(testsupport::sine(60000, rate, rate, 0.5f), rate, 40000, 0);
    const auto farOut = renderSeconds(*far, 1.0);
    const std::vector<float> farTail(farOut.begin() + 4410, farOut.end());
    EXPECT_LE(audiotest::toneLevelDb(farTail, 44100, 20000), audiotest::toneLevelDb(tail, 44100, 2000) - 30.0);
}

TEST(HeterodyneEngine, FullScaleWithGainStaysWithinFullScaleWithoutDC)
{
    const int rate = 500000;
    std::vector<float> loud = testsupport::sine(41000, rate, rate, 1.0f);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] += 0.3f; // a DC offset in the input
    auto engine = runningEngine(std::move(loud), rate, 40000, 24);
    const auto out = renderSeconds(*engine, 1.0);
    float peak = 0;
    for (float x : out)
        peak = std::max(peak, std::abs(x));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
    const std::vector<float> tail(out.begin() + 22050, out.end());
    EXPECT_NEAR(audiotest::mean(tail), 0.0, 0.01);
}

TEST(HeterodyneEngine, StoppedEngineRendersSilence)
{
    auto engine = selectionEngine(testsupport::sine(42000, 500000, 20000, 0.5f), 500000, 40000);
    ASSERT_TRUE(engine->setup());
    const auto out = renderSeconds(*engine, 0.1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
}
