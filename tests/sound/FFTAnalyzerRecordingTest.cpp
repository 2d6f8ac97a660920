/*
 * Runs the shared spectrum engine on silence and on pure tones, whose column counts, colours and
 * levels can be worked out by hand. The sonagram tests go through one engine object, and its live
 * gain outlasts a single call, so a test that changes the gain must set it back to 0. Windows and
 * single spectra are static functions and don't depend on that gain.
 */
#include "sound/ColorMaps.h"
#include "sound/FFTAnalyzerRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The sine makes exactly `bin` cycles in n samples, so in an n-point frame its peak falls on that
// bin and not between two.
std::vector<float> binTone(int bin, int n, int64_t count)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        out[size_t(i)] = float(std::sin(2.0 * std::numbers::pi * bin * double(i) / n));
    return out;
}

// Restores the shared engine's gain after a test.
struct GainGuard {
    // As a destructor this also runs when a failed ASSERT leaves the test early.
    ~GainGuard() { FFTAnalyzerRecording::shared().setLiveSonaGain(0.0f); }
};

} // namespace

TEST(FFTAnalyzerRecording, ColumnCounts)
{
    auto& engine = FFTAnalyzerRecording::shared();
    const std::vector<float> silence(10000, 0.0f);
    // Hop 128: frames while they lie within the range and end before the last sample.
    EXPECT_EQ(engine.liveSonagram(silence, 0, 10000, 512, 6, 0.75f).width(), (10000 - 1 - 512) / 128 + 1);
    // A 512-point frame gives 256 rows, one for each bin of half the frame.
    EXPECT_EQ(engine.liveSonagram(silence, 0, 10000, 512, 6, 0.75f).height(), 256);
    EXPECT_EQ(engine.liveSonagram(silence, -300, 2000, 512, 6, 0.75f).width(), (2000 - 512) / 128 + 1)
        << "a negative start reads from 0 and ends at 0 + length";

    const std::vector<float> threeMillion(3'000'000, 0.0f);
    // 23436 columns stay below the limit of 30000, so the hop remains 128.
    EXPECT_EQ(engine.liveSonagram(threeMillion, 0, 3'000'000, 256, 6, 0.5f).width(), (3'000'000 - 1 - 256) / 128 + 1);
    const std::vector<float> tenMillion(10'000'000, 0.0f);
    // 30000 columns at most: the hop widens to 10 000 000 / 30000 + 1 = 334.
    EXPECT_EQ(engine.liveSonagram(tenMillion, 0, 10'000'000, 256, 6, 0.5f).width(), (10'000'000 - 1 - 256) / 334 + 1);

    EXPECT_TRUE(engine.liveSonagram(silence, 0, 300, 512, 6, 0.75f).isNull()) << "no frame fits";
    EXPECT_TRUE(engine.liveSonagram(silence, 0, 10000, 2048, 6, 0.75f).isNull()) << "no set-up for 2048";
}

TEST(FFTAnalyzerRecording, ColoursFromTheBrightMapByLevel)
{
    GainGuard guard;
    auto& engine = FFTAnalyzerRecording::shared();
    const auto& bright = colormaps::levelColors(QStringLiteral("SonaBright"));
    const auto tone = binTone(32, 512, 4000);

    // Window 6 (−11.34 dB) costs the tone 22.68 dB; its gain comes off once: −23.38.
    QImage image = engine.liveSonagram(tone, 0, 4000, 512, 6, 0.75f);
    // The index is the level without its sign, cut to a whole number: -23.38 gives 23.
    EXPECT_EQ(image.pixel(1, 32), bright[23]);
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0)) << "row 0 stays black";

    // A live gain equal to the window gain cancels it.
    engine.setLiveSonaGain(FFTAnalyzerRecording::windowFunction(512, 6).second);
    // With the gains cancelling, the level is -12.04 - 22.68 = -34.72, hence entry 34.
    image = engine.liveSonagram(tone, 0, 4000, 512, 6, 0.75f);
    EXPECT_EQ(image.pixel(1, 32), bright[34]);
}

TEST(FFTAnalyzerRecording, WindowsAndSpectrum)
{
    EXPECT_EQ(FFTAnalyzerRecording::windowFunction(16, 7).first, std::vector<float>(16, 1.0f));
    EXPECT_EQ(FFTAnalyzerRecording::windowFunction(16, 8).second, 0.0f);
    EXPECT_NEAR(FFTAnalyzerRecording::windowFunction(1024, 1).second, -6.02f, 0.01f);

    const auto levels = FFTAnalyzerRecording::spectrum(binTone(16, 1024, 1500), 1500);
    ASSERT_EQ(levels.size(), 512u) << "2^floor(log2 1500) = 1024 points";
    // A full-scale sine has amplitude 0.5 in its bin, so power 0.25, and 20 * log10(0.25) =
    // -12.04.
    EXPECT_NEAR(levels[16], -12.04f, 0.01f);
}
