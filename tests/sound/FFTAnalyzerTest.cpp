#include "sound/FFTAnalyzer.h"
#include "sound/PowerSpectrum.h"
#include "sound/SoundContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <thread>

namespace {

// A sine of amplitude `amplitude` centred on bin `bin` of an n-point frame.
std::vector<float> binTone(int bin, int n, int64_t count, float amplitude = 1.0f)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        out[size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * bin * double(i) / n));
    return out;
}

} // namespace

TEST(PowerSpectrum, LevelScale)
{
    PowerSpectrum power(1024);
    std::vector<float> levels(512);

    const auto tone = binTone(16, 1024, 1024);
    std::copy(tone.begin(), tone.end(), power.input());
    power.compute(levels.data());
    EXPECT_NEAR(levels[16], -12.04f, 0.005f);

    std::fill_n(power.input(), 1024, 0.0f);
    power.compute(levels.data());
    for (float v : levels)
        ASSERT_NEAR(v, -256.0f, 0.01f);

    std::fill_n(power.input(), 1024, 1.0f);
    power.compute(levels.data());
    EXPECT_NEAR(levels[0], 0.0f, 1e-4f);
}

TEST(PowerSpectrum, KernelsMatchTheLibraryInBothWidths)
{
    // The vectorised logarithm and level conversion against std::log10 over the whole range of
    // powers, in the wide (AVX2, where present) and the baseline form.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> exponent(-14.0f, 6.0f);
    const int count = 4099;
    std::vector<float> interleaved(2 * (count + 8), 0.0f), levels(count);
    std::vector<uint8_t> grey(count);
    for (int k = 0; k < count; ++k)
        interleaved[size_t(2 * k)] = std::pow(10.0f, exponent(rng));
    spectrumkernels::LevelTransform t;
    t.subtract = -3.5f;
    t.multiply = 1.2f;
    for (bool baseline : {false, true}) {
        spectrumkernels::useBaselineKernels(baseline);
        spectrumkernels::powerLevels(interleaved.data(), count, 1.0f, PowerSpectrum::powerFloor, levels.data());
        spectrumkernels::greyLevels(levels.data(), count, t, grey.data());
        for (int k = 0; k < count; ++k) {
            const float re = interleaved[size_t(2 * k)];
            const float expected = 20.0f * std::log10(re * re + PowerSpectrum::powerFloor);
            ASSERT_NEAR(levels[size_t(k)], expected, 2e-4f) << "bin " << k << " baseline " << baseline;
            ASSERT_EQ(grey[size_t(k)], spectrumkernels::greyLevel(levels[size_t(k)], t)) << k;
        }
    }
    spectrumkernels::useBaselineKernels(false);
}

TEST(PowerSpectrum, OnePassGreyLevelsEqualTheTwoPasses)
{
    // The renderers' one-pass kernel must give exactly the bytes of the levels stored and then
    // converted, for every transform the renderers use, in both widths, with a ragged tail and
    // with a non-finite bin. The powers sit a hair from a grey-level step, where a step rounded
    // once instead of twice lands on the other side.
    struct Transform {
        const char* what;
        spectrumkernels::LevelTransform t;
    };
    const Transform transforms[] = {
        {"neutral", {}},
        {"grey", {-6.02f, 1.0f, 0.0f, 0.0f}},
        {"display", {-14.5f, 1.35f, 0.0f, 0.0f}},
        {"classifier", {0.0f, 0.8f, -6.02f, -6.02f}},
    };
    const int count = 20003;
    const float scale = 1.0f / 1024.0f;
    for (const Transform& c : transforms) {
        const spectrumkernels::LevelTransform& t = c.t;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> level(1, 254);
        std::uniform_real_distribution<double> jitter(-1e-4, 1e-4);
        std::vector<float> interleaved(2 * (count + 16), 0.0f);
        for (int k = 0; k < count; ++k) {
            const double v = -double(level(rng)) + jitter(rng);
            const double db = (v + t.subtractAfter2 + t.subtractAfter) / t.multiply + t.subtract;
            interleaved[size_t(2 * k)] = float(std::sqrt(std::pow(10.0, db / 20.0)) / scale);
        }
        std::vector<float> levels(count);
        std::vector<uint8_t> twoPass(count), onePass(count);
        for (bool spoiled : {false, true}) {
            if (spoiled)
                interleaved[2 * 7000] = std::numeric_limits<float>::quiet_NaN();
            for (bool baseline : {false, true}) {
                spectrumkernels::useBaselineKernels(baseline);
                spectrumkernels::powerLevels(interleaved.data(), count, scale, PowerSpectrum::powerFloor, levels.data());
                spectrumkernels::greyLevels(levels.data(), count, t, twoPass.data());
                spectrumkernels::greyPowerLevels(interleaved.data(), count, scale, PowerSpectrum::powerFloor, t,
                                                 onePass.data());
                EXPECT_EQ(onePass, twoPass) << c.what << " baseline " << baseline << " spoiled " << spoiled;
            }
        }
    }
    spectrumkernels::useBaselineKernels(false);
}

TEST(PowerSpectrum, NonFiniteInputStaysVisible)
{
    std::vector<float> interleaved(16, 0.0f), levels(5);
    interleaved[2] = std::numeric_limits<float>::infinity();
    interleaved[4] = std::numeric_limits<float>::quiet_NaN();
    spectrumkernels::powerLevels(interleaved.data(), 5, 1.0f, PowerSpectrum::powerFloor, levels.data());
    EXPECT_NEAR(levels[0], -256.0f, 0.01f);
    EXPECT_EQ(levels[1], std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(levels[2]));
}

TEST(PowerSpectrum, GreyLevelLimitsAndNaNInEveryKernel)
{
    // 19 values: two full 8-lane blocks (or four 4-lane ones) and a scalar tail, each holding the
    // same cases, so every form of the kernel sees NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, uint8_t>> cases = {
        {nan, 0}, {-12.7f, 12}, {5.0f, 0}, {-300.0f, 255}, {-inf, 255}, {inf, 0}, {-255.0f, 255}, {-0.5f, 0},
    };
    std::vector<float> db;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 19; ++i) {
        db.push_back(cases[size_t(i) % cases.size()].first);
        expected.push_back(cases[size_t(i) % cases.size()].second);
    }
    const spectrumkernels::LevelTransform t;
    for (const auto& [value, level] : cases)
        EXPECT_EQ(spectrumkernels::greyLevel(value, t), level) << "scalar " << value;
    for (bool baseline : {false, true}) {
        spectrumkernels::useBaselineKernels(baseline);
        std::vector<uint8_t> out(db.size(), 99);
        spectrumkernels::greyLevels(db.data(), int(db.size()), t, out.data());
        EXPECT_EQ(out, expected) << "baseline " << baseline;
    }
    spectrumkernels::useBaselineKernels(false);
}

TEST(FFTAnalyzerSpectrum, MissingOrEmptyGivesNoResult)
{
    const auto tone = binTone(16, 1024, 4096);
    FFTAnalyzer analyzer;
    EXPECT_FALSE(analyzer.spectrum(tone, 0, std::nullopt, 0, 0));
    EXPECT_FALSE(analyzer.spectrum(tone, 0, 0, 1024, 0));
    EXPECT_FALSE(analyzer.spectrum(tone, -1, std::nullopt, 1024, 0));
    EXPECT_FALSE(analyzer.spectrum(tone, 3073, std::nullopt, 1024, 0)) << "frame past the end";
    const auto small = analyzer.spectrum(tone, 3072, 5, 1024, 0);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), 512u) << "a length of 5 still analyses 1024 samples";
}

TEST(FFTAnalyzerSpectrum, WindowGainLeftInOrTakenOff)
{
    const auto tone = binTone(16, 1024, 1024);
    FFTAnalyzer analyzer;
    const float rect = (*analyzer.spectrum(tone, 0, std::nullopt, 1024, 0))[16];
    const float hann = (*analyzer.spectrum(tone, 0, std::nullopt, 1024, 1))[16];
    // Hann halves the amplitude, a quarter of the power: twice its −6.02 dB gain on this scale.
    EXPECT_NEAR(hann - rect, -12.04f, 0.01f);

    const float paddedRect = (*analyzer.paddedSpectrum(tone, 0, 1024, 0))[16];
    const float paddedHann = (*analyzer.paddedSpectrum(tone, 0, 1024, 1))[16];
    EXPECT_NEAR(paddedRect, -12.04f, 0.01f);
    EXPECT_NEAR(paddedHann - paddedRect, -6.02f, 0.01f) << "the gain is taken off once";
}

TEST(FFTAnalyzerSpectrum, PaddedSizes)
{
    const std::vector<float> ones(1000, 1.0f);
    struct Case {
        int64_t length;
        size_t values;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{100, 64}, Case{128, 64}, Case{129, 128}}) {
        FFTAnalyzer analyzer;
        const auto levels = analyzer.paddedSpectrum(ones, 0, c.length, 0);
        ASSERT_TRUE(levels) << c.length;
        EXPECT_EQ(levels->size(), c.values) << c.length;
    }
    FFTAnalyzer analyzer;
    // 100 ones in a 128-point frame: DC = 100/128 in amplitude.
    EXPECT_NEAR((*analyzer.paddedSpectrum(ones, 0, 100, 0))[0], 20.0f * std::log10(std::pow(100.0f / 128.0f, 2.0f)),
                1e-3f);
    // Past the end only the samples that exist are copied.
    EXPECT_NEAR((*analyzer.paddedSpectrum(ones, 950, 100, 0))[0], 20.0f * std::log10(std::pow(50.0f / 128.0f, 2.0f)),
                1e-3f);
    EXPECT_FALSE(analyzer.paddedSpectrum(ones, 0, std::nullopt, 0));
    EXPECT_FALSE(analyzer.paddedSpectrum(ones, 0, 0, 0));
    EXPECT_FALSE(analyzer.paddedSpectrum(ones, -1, 10, 0));
}

TEST(FFTAnalyzerSpectrum, ASpectrumIsTheSameWhateverWasComputedBeforeAndOnWhicheverThread)
{
    // The padded spectra keep their work spaces and windows for the next call: a longer selection
    // before a shorter one of the same frame size, a selection reaching past the end, another
    // window, or another thread at the same time must leave nothing in the next result.
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> samples(20000);
    for (float& v : samples)
        v = noise(rng);
    struct Case {
        int64_t start;
        int64_t length;
        int window;
    };
    const std::vector<Case> cases {{0, 4096, 1}, {100, 2100, 1}, {19000, 4000, 1}, {300, 3000, 7},
        {50, 2049, 0}, {7, 4000, 7}};
    std::vector<std::vector<float>> first;
    for (const Case& c : cases)
        first.push_back(*FFTAnalyzer().paddedSpectrum(samples, c.start, c.length, c.window));
    for (size_t round = 0; round < 2; ++round)
        for (size_t i = cases.size(); i-- > 0;)
            EXPECT_EQ(*FFTAnalyzer().paddedSpectrum(
                          samples, cases[i].start, cases[i].length, cases[i].window),
                first[i])
                << "case " << i;
    std::vector<std::thread> threads;
    std::atomic<int> differing {0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k) {
                const size_t i = size_t(t + k) % cases.size();
                if (*FFTAnalyzer().paddedSpectrum(
                        samples, cases[i].start, cases[i].length, cases[i].window)
                    != first[i])
                    ++differing;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(differing.load(), 0);
}

TEST(FFTAnalyzerDominantPeriod, LoudestBin)
{
    // A length of 300 takes N = 512; a tone on bin 16 gives 256 / 16.
    const auto tone = binTone(16, 512, 2000);
    FFTAnalyzer analyzer;
    EXPECT_FLOAT_EQ(analyzer.dominantPeriod(tone, 0, 300), 16.0f);
    EXPECT_EQ(analyzer.dominantPeriod(std::vector<float>(2000, 0.0f), 0, 300), 0.0f) << "silence";
    EXPECT_EQ(analyzer.dominantPeriod(tone, 0, 1), 0.0f);
    EXPECT_EQ(analyzer.dominantPeriod(tone, 0, 2), 0.0f) << "N = 2";
    // A frame reaching the end starts at count − N − 1 instead.
    EXPECT_FLOAT_EQ(analyzer.dominantPeriod(tone, 1800, 300), 16.0f);
    EXPECT_EQ(analyzer.dominantPeriod(std::vector<float>(tone.begin(), tone.begin() + 512), 0, 300), 0.0f)
        << "N larger than count − 1";
}

TEST(SoundContainerSpectra, ActiveChannelOfAStereoSound)
{
    // Channel 0 silent, channel 1 a tone on bin 32 of 512.
    auto samples = std::vector<float>(4000, 0.0f);
    const auto tone = binTone(32, 512, 4000);
    samples.insert(samples.end(), tone.begin(), tone.end());
    SoundContainer sound(std::move(samples), 500000.0);
    auto header = sound.header();
    header.channelCount = 2;
    header.sampleCount = 4000;
    sound.setHeader(header);

    sound.setActiveChannel(1);
    const auto spectrum = sound.spectrum(0, 512, 0);
    ASSERT_TRUE(spectrum);
    EXPECT_NEAR((*spectrum)[32], -12.04f, 0.01f);
    EXPECT_FLOAT_EQ(sound.dominantPeriod(0, 512), 8.0f);

    sound.setActiveChannel(0);
    EXPECT_NEAR((*sound.spectrum(0, 512, 0))[32], -256.0f, 0.01f);
    EXPECT_EQ(sound.dominantPeriod(0, 512), 0.0f);
}

TEST(FFTAnalyzerSpectrum, LargeSizesAskedForInTurnGiveTheSameLevels)
{
    // Frames above the plan cache's limit: the kept plan and window are replaced and made again
    // when the sizes alternate, and every answer matches the first one of its size.
    const int small = 1 << 17;
    const int large = 1 << 18;
    const auto tone = binTone(64, small, large);
    FFTAnalyzer analyzer;
    const auto first = analyzer.spectrum(tone, 0, std::nullopt, small, 1);
    const auto other = analyzer.spectrum(tone, 0, std::nullopt, large, 1);
    const auto again = analyzer.spectrum(tone, 0, std::nullopt, small, 1);
    ASSERT_TRUE(first && other && again);
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(other->size(), size_t(large / 2));
    EXPECT_NEAR((*other)[128], (*first)[64], 0.01f);
}
