/*
 * Exercises the engine that mixes ultrasound with an oscillator so that the difference tone can be
 * heard, for both a fixed selection and live input. Helpers configure an engine, build it with
 * setup, start it and pull output at 44100 Hz in pieces, as a sound server would. The first tests
 * cover the step and rate arithmetic and the order of blocks through a range; later ones judge the
 * rendered sound by frequency, level and mean. The last group checks that stopping silences the
 * output at once and leaves nothing of the old tone for the next start.
 */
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

// Configured but neither built nor started, so a test can check setup itself or render while
// stopped.
std::unique_ptr<HeterodyneEngine> selectionEngine(std::vector<float> samples, int rate, int osziFreq)
{
    auto engine = std::make_unique<HeterodyneEngine>(Kind::Selection);
    engine->setSampleRate(rate);
    // The count is read before the next line moves the samples out; in the other order it would be
    // 0.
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
    // setup builds the chain from the values set so far, so it comes after them and before start.
    EXPECT_TRUE(engine->setup());
    engine->setLoop(true);
    engine->start();
    return engine;
}

// Pulls of 441 frames are 10 ms each; the last one is shortened so that nothing is written past
// the end of the buffer.
std::vector<float> renderSeconds(HeterodyneEngine& engine, double seconds)
{
    std::vector<float> out(size_t(seconds * 44100));
    for (size_t at = 0; at < out.size(); at += 441)
        engine.render(out.data() + at, int64_t(std::min<size_t>(441, out.size() - at)));
    return out;
}

} // namespace

// The expected steps fit freq * 200000 / rate with the fraction dropped: 40000 at 500000 gives
// 16000, and 20000 at 384000 gives 10416.67, so 10416. Low rates are first multiplied by ten, and
// a rate of 0 gives step 0 instead of a division by zero.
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

    // The tenfold rate applies strictly below a limit that depends on the kind: 192000 for a
    // selection, 96000 for live input. The pairs sit on both sides of each limit.
    EXPECT_EQ(HeterodyneEngine::converterInputRate(Kind::Selection, 191999), 1919990);
    EXPECT_EQ(HeterodyneEngine::converterInputRate(Kind::Selection, 192000), 192000);
    EXPECT_EQ(HeterodyneEngine::converterInputRate(Kind::Live, 95999), 959990);
    EXPECT_EQ(HeterodyneEngine::converterInputRate(Kind::Live, 96000), 96000);
}

// setup refuses to build without samples, with a rate of 0, and for live input that has no source
// yet.
TEST(HeterodyneEngine, WithoutSamplesBuildsNothing)
{
    auto empty = selectionEngine({}, 500000, 40000);
    EXPECT_FALSE(empty->setup());
    EXPECT_FALSE(empty->isBuilt());

    auto badRate = selectionEngine(std::vector<float>(20000, 0.1f), 0, 40000);
    EXPECT_FALSE(badRate->setup());

    HeterodyneEngine live(Kind::Live);
    EXPECT_FALSE(live.setup()); // no input block yet
}

TEST(HeterodyneEngine, BlocksOf512PlayEverySampleOfTheRangeOncePerPass)
{
    // The last block of a pass plays the tail of the range (then silence): nothing is cut off and
    // nothing is played twice.
    struct Case {
        int64_t samples;
        std::vector<int64_t> starts; // the blocks of one pass
    };
    // 10000 samples need 20 blocks; the last starts at 9728 and holds 272 samples before the
    // silence. 513 samples need a second block for one sample, while 512 fit in one with no empty
    // block after it.
    const Case cases[] = {
        {10000, {0, 512, 1024, 1536, 2048, 2560, 3072, 3584, 4096, 4608, 5120, 5632, 6144, 6656, 7168, 7680,
                    8192, 8704, 9216, 9728}},
        {1000, {0, 512}},
        {513, {0, 512}},
        {512, {0}},
        {100, {0}},
    };
    for (const Case& c : cases) {
        for (const bool loop : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.samples << " samples, loop " << loop);
            auto engine = selectionEngine(std::vector<float>(size_t(c.samples), 0.1f), 500000, 40000);
            ASSERT_TRUE(engine->setup());
            engine->setLoop(loop);
            engine->start();
            int ended = 0;
            // Counts the end reports: a looping range must give none, a single pass exactly one.
            engine->rangeEnded = [&] { ++ended; };
            std::vector<int64_t> starts;
            for (size_t i = 0; i < c.starts.size(); ++i) {
                // Checked before each block, so the end may be reported only by the block that
                // plays the tail, not by an earlier one.
                EXPECT_EQ(ended, 0);
                ASSERT_NE(engine->renderSelectionBlock(512), nullptr);
                starts.push_back(engine->lastBlockStart());
            }
            EXPECT_EQ(starts, c.starts);
            if (loop) {
                EXPECT_TRUE(engine->isRunning());
                EXPECT_EQ(ended, 0);
                ASSERT_NE(engine->renderSelectionBlock(512), nullptr);
                EXPECT_EQ(engine->lastBlockStart(), 0) << "the next pass starts at the beginning";
            } else {
                EXPECT_FALSE(engine->isRunning());
                EXPECT_EQ(ended, 1);
            }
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
    // 60 blocks of 512 start no later than sample 30208, so the position does not wrap round the
    // 50000 samples here. Moving in steps of 512, it first gets more than 10000 past the start at
    // 10240, after 20 blocks.
    for (int i = 0; i < 60; ++i)
        engine->renderSelectionBlock(512);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0], 0) << "the first block always reports";
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(std::abs(reports[i] - reports[i - 1]), 10000);
}

TEST(HeterodyneEngine, LiveBlockShorterThanTheCountGivesNoBlock)
{
    // Declared before the engine, which keeps a pointer to it, so it is destroyed after the
    // engine.
    struct Source : LiveBlockSource {
        Block block;
        Block newestBlock() const override { return block; }
    } source;
    source.block = std::make_shared<const std::vector<float>>(8192, 0.1f);
    HeterodyneEngine live(Kind::Live);
    live.setLiveSource(&source);
    live.setSampleCount(8192);
    ASSERT_TRUE(live.setup());
    // Four blocks of 512 move the read position to 2048 within the 8192 samples.
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(live.renderLiveBlock(512), nullptr);
    source.block = std::make_shared<const std::vector<float>>(1024, 0.1f); // a shorter newest block
    EXPECT_EQ(live.renderLiveBlock(512), nullptr) << "block at 2048 would read past the 1024 samples";
}

// A 42 kHz tone against a 40 kHz oscillator gives 2 kHz. A 60 kHz tone gives 20 kHz, which must
// come out at least 30 dB weaker than the 2 kHz tone.
TEST(HeterodyneEngine, DifferenceToneIsHeardAndFarTonesAreCut)
{
    const int rate = 500000;
    auto near = runningEngine(testsupport::sine(42000, rate, rate, 0.5f), rate, 40000, 0);
    const auto out = renderSeconds(*near, 1.0);
    // The first 4410 samples, 0.1 s, are dropped so that the start of the chain does not affect
    // the measurement.
    const std::vector<float> tail(out.begin() + 4410, out.end());
    EXPECT_NEAR(soundserver::peakFrequency(tail, 44100), 2000.0, 20.0);

    auto far = runningEngine(testsupport::sine(60000, rate, rate, 0.5f), rate, 40000, 0);
    const auto farOut = renderSeconds(*far, 1.0);
    const std::vector<float> farTail(farOut.begin() + 4410, farOut.end());
    EXPECT_LE(audiotest::toneLevelDb(farTail, 44100, 20000), audiotest::toneLevelDb(tail, 44100, 2000) - 30.0);
}

// A gain of 24 dB is a factor of about 15.8, applied to input that already exceeds full scale with
// its offset, so the engine itself has to hold the output within 1.0.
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
    // A lower bound as well, since silence would also pass the upper one.
    EXPECT_GT(peak, 0.5f);
    // Half a second is skipped to let the output settle before its mean is taken.
    const std::vector<float> tail(out.begin() + 22050, out.end());
    EXPECT_NEAR(audiotest::mean(tail), 0.0, 0.01);
}

TEST(HeterodyneEngine, RangesShorterThanABlockPlayInBlocksOfTheirLength)
{
    // 30 ms at 250 kHz, and ranges below one block of 512.
    for (const int64_t count : {int64_t(7500), int64_t(300), int64_t(1)}) {
        // The engine loops, so 20 blocks run past the end of each range and the starts have to
        // return to the beginning. The block asked for is never longer than the range: 512 for
        // 7500 samples, 300 for 300.
        auto engine = runningEngine(testsupport::sine(42000, 250000, count, 0.5f), 250000, 40000, 0);
        std::vector<int64_t> starts;
        for (int i = 0; i < 20; ++i) {
            ASSERT_NE(engine->renderSelectionBlock(int(std::min<int64_t>(count, 512))), nullptr) << count;
            starts.push_back(engine->lastBlockStart());
        }
        // A start at or beyond the count would read outside the samples.
        EXPECT_LT(*std::max_element(starts.begin(), starts.end()), count);
        if (count > 1) {
            const auto out = renderSeconds(*engine, 0.2);
            EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01f) << count << " samples are heard";
        }
    }
}

// Built but never started: the output must be exact zeros, not whatever the buffer or the chain
// holds.
TEST(HeterodyneEngine, StoppedEngineRendersSilence)
{
    auto engine = selectionEngine(testsupport::sine(42000, 500000, 20000, 0.5f), 500000, 40000);
    ASSERT_TRUE(engine->setup());
    const auto out = renderSeconds(*engine, 0.1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
}

namespace {

// One engine of each kind playing a tone 2 kHz away from the oscillator.
struct ToneEngine {
    // Declared before the engine, which is given its address; the struct therefore has to stay
    // where it was constructed.
    struct Source : LiveBlockSource {
        Block block;
        Block newestBlock() const override { return block; }
    } source;
    std::unique_ptr<HeterodyneEngine> engine;

    ToneEngine(Kind kind, bool loop)
    {
        const int rate = 500000;
        std::vector<float> tone = testsupport::sine(42000, rate, 2 * rate, 0.5f); // 2.0 s
        if (kind == Kind::Selection) {
            engine = selectionEngine(std::move(tone), rate, 40000);
        } else {
            // Live input is a single block of 8192 samples, about 16 ms at this rate, in place of
            // the 2 s range.
            tone.resize(8192);
            source.block = std::make_shared<const std::vector<float>>(std::move(tone));
            engine = std::make_unique<HeterodyneEngine>(Kind::Live);
            engine->setSampleRate(rate);
            engine->setSampleCount(8192);
            engine->setLiveSource(&source);
            engine->setOsziFreq(40000);
        }
        engine->setPreGain(24);
        EXPECT_TRUE(engine->setup());
        engine->setLoop(loop);
        engine->start();
    }
    // Silence where the tone was, as a new selection or input block brings it.
    void silenceInput()
    {
        // The new input has the same length as the old, so only the sound changes and not the
        // range or block size.
        if (engine->kind() == Kind::Selection)
            engine->setSamples(std::make_shared<const std::vector<float>>(size_t(engine->sampleCount()), 0.0f));
        else
            source.block = std::make_shared<const std::vector<float>>(8192, 0.0f);
    }
};

// `seconds` of output in pulls of `frames`, as a sound server asks for them.
std::vector<float> pull(HeterodyneEngine& engine, double seconds, int64_t frames)
{
    // The size of a pull matters to the stop tests, because a stop must not depend on how much a
    // server asks for at once.
    std::vector<float> out(size_t(seconds * 44100));
    for (size_t at = 0; at < out.size(); at += size_t(frames))
        engine.render(out.data() + at, std::min<int64_t>(frames, int64_t(out.size() - at)));
    return out;
}

float peak(const std::vector<float>& samples, size_t from = 0)
{
    float p = 0;
    for (size_t i = from; i < samples.size(); ++i)
        p = std::max(p, std::abs(samples[i]));
    return p;
}

// 10 ms, 100 ms and about 372 ms at 44100 Hz.
constexpr int64_t kPullSizes[] = {441, 4410, 16384};

} // namespace

// A range of 2 s is played once into a 5 s buffer. Sound may fill the pull in which the range
// ends, but each sample after that pull has to be exactly 0.
TEST(HeterodyneStop, EndOfARangeWithoutLoopSilencesTheRestAtOnce)
{
    for (const int64_t frames : kPullSizes) {
        ToneEngine tone(Kind::Selection, false);
        std::vector<float> out(size_t(5.0 * 44100));
        size_t endedAt = 0;
        for (size_t at = 0; at < out.size(); at += size_t(frames)) {
            tone.engine->render(out.data() + at, std::min<int64_t>(frames, int64_t(out.size() - at)));
            // Only the first pull after which the engine no longer runs is recorded; 0 means not
            // ended yet, and the position is capped at the buffer's end.
            if (!endedAt && !tone.engine->isRunning())
                endedAt = std::min(out.size(), at + size_t(frames));
        }
        ASSERT_GT(endedAt, 0u) << frames;
        EXPECT_GE(endedAt, size_t(1.99 * 44100)) << frames;
        // Loud during the second second, so the silence that follows is a real change.
        EXPECT_GT(peak(std::vector<float>(out.begin() + 44100, out.begin() + 88000)), 0.5f) << frames;
        EXPECT_EQ(peak(out, endedAt), 0.0f) << "pulls of " << frames << ": nothing after the pull that ended the range";
    }
}

// Both kinds are paused while a loud tone plays, then started again on silent input, for each pull
// size.
TEST(HeterodyneStop, PauseSilencesAtOnceAndTheNextStartBeginsClean)
{
    for (const Kind kind : {Kind::Selection, Kind::Live}) {
        for (const int64_t frames : kPullSizes) {
            ToneEngine tone(kind, true);
            const auto playing = pull(*tone.engine, 1.0, frames);
            ASSERT_GT(peak(playing, 22050), 0.1f);
            tone.engine->stop(); // Pause, or the monitor switched off
            // Measured from the first sample on: not even a short fade or a remainder held in the
            // chain may come out.
            EXPECT_EQ(peak(pull(*tone.engine, 3.0, frames)), 0.0f) << "pulls of " << frames;

            // Started again on silence: nothing of the old tone is left in the chain.
            tone.silenceInput();
            tone.engine->start();
            // With silent input, a nonzero sample could come only from the tone played before the
            // stop.
            EXPECT_EQ(peak(pull(*tone.engine, 0.5, frames)), 0.0f) << "pulls of " << frames;
        }
    }
}

// No render call sees the engine stopped here, so clearing the chain must not rely on one noticing
// that it is no longer running.
TEST(HeterodyneStop, StopAndStartBetweenTwoPullsStillClearsTheChain)
{
    ToneEngine tone(Kind::Selection, true);
    pull(*tone.engine, 0.5, 4410);
    tone.engine->stop();
    tone.silenceInput();
    tone.engine->start(); // before the audio thread pulls again
    EXPECT_EQ(peak(pull(*tone.engine, 0.5, 4410)), 0.0f);
}
