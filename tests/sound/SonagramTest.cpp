/*
 * Checks the sonagram renderers, from the frame schedule up to the sound container, by drawing
 * signals of known spectrum and reading single pixels. Samples are cut into frames one hop apart;
 * each frame becomes a column in which row r shows bin r. The grey renderers negate the decibel
 * value, cut it to a whole number and hold it to 0 … 255, so loud is dark. Later tests carry the
 * same tone level of 12 through gain, spread, cut-off, colour maps and lookup tables, then compare
 * the container's renders with direct ones.
 */
#include "sound/ColorMaps.h"
#include "sound/FFTAnalyzer.h"
#include "sound/PowerSpectrum.h"
#include "sound/SettingsStore.h"
#include "sound/SonagramSchedule.h"
#include "sound/SonagramSettings.h"
#include "sound/SoundContainer.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace {

// A sine of amplitude 1 centred on bin `bin` of an n-point frame.
std::vector<float> binTone(int bin, int n, int64_t count, float amplitude = 1.0f)
{
    std::vector<float> out(static_cast<size_t>(count));
    // Bin 64 of 1024 repeats every 16 samples, so a 1024-sample frame holds 64 whole periods
    // wherever it starts. Without a tapering window the tone therefore stays in its own bin and
    // other rows show the floor.
    for (int64_t i = 0; i < count; ++i)
        out[size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * bin * double(i) / n));
    return out;
}

// qGray weighs the channels 11, 16 and 5 out of 32, so a pixel with three equal channels returns
// exactly its own level.
int grey(const QImage& image, int x, int row) { return qGray(image.pixel(x, row)); }

// The row of the darkest pixel in column x.
int darkestRow(const QImage& image, int x)
{
    int best = 0;
    // The strict comparison keeps the lowest row on a tie, and an evenly coloured column gives row
    // 0.
    for (int r = 1; r < image.height(); ++r)
        if (grey(image, x, r) < grey(image, x, best))
            best = r;
    return best;
}

} // namespace

TEST(SonagramSchedule, Hops)
{
    using sonagram::HopRounding;
    struct Case {
        float overlap;
        int size;
        HopRounding rounding;
        int64_t hop;
    };
    // The hop is (1 − overlap) · size. At 0.96 and 1024 that is 40.96, so the two roundings part
    // into 40 and 41; at 0.75 it is exactly 256 and they agree. Overlap 1 gives 0, which the
    // renderers must refuse because the frames would never advance.
    const Case cases[] = {
        {0.75f, 1024, HopRounding::truncate, 256}, {0.75f, 1024, HopRounding::ceiling, 256},
        {0.96f, 1024, HopRounding::truncate, 40},  {0.96f, 1024, HopRounding::ceiling, 41},
        {0.984375f, 1024, HopRounding::truncate, 16}, {0.96875f, 1024, HopRounding::truncate, 32},
        {1.0f, 1024, HopRounding::truncate, 0},    {0.75f, 512, HopRounding::truncate, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sonagram::hopFor(c.overlap, c.size, c.rounding), c.hop) << c.overlap << " " << c.size;
}

TEST(SonagramSchedule, ColumnCapAndFrameCount)
{
    using sonagram::HopRounding;
    // The overlap that gives a hop of exactly 100: 924 / 1024 has an exact float value, so neither
    // rounding shifts it.
    const float hop100 = 1.0f - 100.0f / 1024.0f;
    auto capped = sonagram::frameSchedule(10'000'000, 0, 10'000'000, 1024, 1024, hop100, HopRounding::truncate, true);
    EXPECT_EQ(capped.columns, 30000);
    // A hop of 100 would need over 100'000 columns, so the cap widens it to 10'000'000 / 30000 =
    // 333.3, taken up to 334. With 333 there would be 30027 frames, past the cap; 334 leaves
    // 29938.
    EXPECT_EQ(capped.hop, 334);
    EXPECT_LE(capped.frames, 30000);
    auto uncapped =
        sonagram::frameSchedule(10'000'000, 0, 10'000'000, 1024, 1024, hop100, HopRounding::ceiling, false);
    EXPECT_EQ(uncapped.hop, 100);
    // Columns are length / hop + 1, here 100'000 + 1. This counts more than the frames that fit,
    // 99'990, so the two must not be used for each other.
    EXPECT_EQ(uncapped.columns, 100'001);
    EXPECT_EQ(uncapped.frames, (10'000'000 - 1 - 1024) / 100 + 1);

    // A frame that would end on the last sample of the array is not taken.
    auto s = sonagram::frameSchedule(2048, 0, 2048, 1024, 1024, 0.75f, HopRounding::truncate, true);
    // The hop is 256, so 2048 / 256 + 1 = 9 columns, but only the starts 0, 256, 512 and 768 are
    // taken. A fifth frame at 1024 would end on sample 2047, the last one.
    EXPECT_EQ(s.columns, 9);
    EXPECT_EQ(s.frames, 4);
    EXPECT_EQ(s.rows, 512);
    // A negative start reads from 0 and the range ends at 0 + length.
    s = sonagram::frameSchedule(100'000, -500, 2048, 1024, 1024, 0.75f, HopRounding::truncate, true);
    EXPECT_EQ(s.firstPos, 0);
    // Five frames instead of four: the array now goes on beyond sample 2047, so the start at 1024
    // is allowed. Had the range ended at −500 + 2048 = 1548, only the starts 0, 256 and 512 would
    // fit.
    EXPECT_EQ(s.frames, 5);
    // An absent length is not read as "to the end"; it yields no frames, as does a length shorter
    // than one frame.
    EXPECT_EQ(sonagram::frameSchedule(2048, 0, std::nullopt, 1024, 1024, 0.75f, HopRounding::truncate, true).frames, 0);
    EXPECT_EQ(sonagram::frameSchedule(2048, 0, 1000, 1024, 1024, 0.75f, HopRounding::truncate, true).frames, 0);
    EXPECT_EQ(sonagram::frameSchedule(2048, 0, 2000, 1000, 1000, 0.75f, HopRounding::truncate, true).frames, 0)
        << "not a power of two";
}

TEST(GreySonagram, LevelsRowZeroAndWidth)
{
    const auto tone = binTone(64, 1024, 20000);
    FFTAnalyzer analyzer;
    const QImage rect = analyzer.greySonagram(tone, 0, 20000, 1024, 0, 0.75f);
    ASSERT_FALSE(rect.isNull());
    EXPECT_EQ(rect.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(rect.width(), (20000 - 1 - 1024) / 256 + 1);
    EXPECT_EQ(rect.height(), 512);
    // A full-scale sine has magnitude N / 2, which is 0.5 after division by N. The level is 20 ·
    // log10 of the squared magnitude, 20 · log10(0.25) = −12.04, drawn as 12.
    EXPECT_EQ(grey(rect, 3, 64), 12) << "-12.04 dB";
    EXPECT_EQ(grey(rect, 3, 0), 255) << "row 0 stays white";

    // Hann: the tone loses 12.04 dB, the gain puts 6.02 back; the floor shows as 249.
    const QImage hann = analyzer.greySonagram(tone, 0, 20000, 1024, 1, 0.75f);
    EXPECT_EQ(grey(hann, 3, 64), 18);
    // The floor is −256 dB. The Hann gain lifts it to −256 + 6.02 = −249.98, cut to 249; without a
    // gain, as in the check after this one, it is held at 255.
    const QImage silence = analyzer.greySonagram(std::vector<float>(5000, 0.0f), 0, 5000, 1024, 1, 0.75f);
    EXPECT_EQ(grey(silence, 0, 300), 249);
    EXPECT_EQ(grey(FFTAnalyzer().greySonagram(std::vector<float>(5000, 0.0f), 0, 5000, 1024, 0, 0.75f), 0, 300), 255);

    EXPECT_TRUE(analyzer.greySonagram(tone, 0, 1000, 1024, 0, 0.75f).isNull()) << "shorter than N";
    EXPECT_TRUE(analyzer.greySonagram(tone, 0, 20000, 1024, 0, 1.0f).isNull()) << "hop 0";
    EXPECT_TRUE(analyzer.greySonagram(tone, 0, std::nullopt, 1024, 0, 0.75f).isNull());
}

TEST(GreySonagram, OddArgumentsGiveNoImage)
{
    const auto tone = binTone(64, 1024, 5000);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    constexpr int64_t huge = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t start;
        int64_t length;
        int fftSize;
        float overlap;
    };
    // Covers sizes that are zero, negative, one or no power of two, overlaps that give no usable
    // hop, a negative length, and starts near the int64_t limit, where start + length would
    // overflow if it were simply added.
    const Case cases[] = {
        {0, 5000, 0, 0.75f},    {0, 5000, -1024, 0.75f}, {0, 5000, 1000, 0.75f}, {0, 5000, 1, 0.75f},
        {0, 5000, 1024, nan},   {0, 5000, 1024, 1.5f},   {0, 5000, 1024, inf},    {huge, 5000, 1024, 0.75f},
        {0, -5000, 1024, 0.75f}, {huge - 10, huge, 1024, 0.75f},
    };
    SonagramSettings settings;
    for (const auto& c : cases) {
        FFTAnalyzer a;
        EXPECT_TRUE(a.greySonagram(tone, c.start, c.length, c.fftSize, 1, c.overlap).isNull()) << c.fftSize;
        EXPECT_TRUE(a.displaySonagram(tone, c.start, c.length, c.fftSize, 1, c.overlap, settings).isNull());
        EXPECT_TRUE(a.colorMapSonagram(tone, c.start, c.length, c.fftSize, 1, c.overlap, settings).isNull());
        EXPECT_TRUE(a.classifierSonagram(tone, c.start, c.length, c.fftSize, 1, c.overlap, 1, settings).isNull());
        // Failure has two forms: the four renderers above return a null image, while the planar,
        // padded and lookup-table ones return a single pixel. A caller that tests only isNull()
        // misses the second form.
        EXPECT_EQ(a.planarSonagram(tone, c.start, c.length, c.fftSize, 1, c.overlap).size(), QSize(1, 1));
        EXPECT_EQ(a.paddedPlanarSonagram(tone, c.start, c.length, c.fftSize, 1, c.overlap).size(), QSize(1, 1));
        EXPECT_EQ(a.lookupTableSonagram(tone, c.start, c.length, c.fftSize, 1, c.overlap, settings).size(),
                  QSize(1, 1));
    }
    // A huge hop (an overview far wider than the samples per pixel allow) draws the first frame only.
    EXPECT_EQ(FFTAnalyzer().greySonagram(tone, 0, 5000, 1024, 1, -inf).width(), 1);
}

TEST(GreySonagram, ConcurrentRendersAgree)
{
    // Renders on several threads share the cached FFT plans and colour maps.
    const auto tone = testsupport::sine(40000.0, 500000.0, 50000, 0.5f);
    const QImage reference = FFTAnalyzer().greySonagram(tone, 0, 50000, 512, 6, 0.75f);
    // The vector gets its final size before any thread starts, and each thread writes only its own
    // element, so the images need no lock.
    std::vector<QImage> images(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing i while the threads run.
    for (size_t i = 0; i < images.size(); ++i)
        threads.emplace_back([&, i] { images[i] = FFTAnalyzer().greySonagram(tone, 0, 50000, 512, 6, 0.75f); });
    // The images may be read only after every join; a thread object destroyed while still joinable
    // would also end the program.
    for (auto& t : threads)
        t.join();
    for (const QImage& image : images)
        EXPECT_EQ(image, reference);
}

TEST(GreySonagram, CancelledRenderGivesNoImage)
{
    const auto tone = binTone(64, 1024, 20000);
    // The flag is set before the call, so the result does not hang on how fast the render runs.
    std::atomic<bool> cancelled{true};
    EXPECT_TRUE(FFTAnalyzer().greySonagram(tone, 0, 20000, 1024, 0, 0.75f, &cancelled).isNull());
}

TEST(DisplaySonagram, GainTwiceSpreadAndCutoff)
{
    const auto tone = binTone(64, 1024, 8000);
    struct Case {
        int window;
        float dBGain;
        float spread;
        int cutoff;
        int level;
    };
    // The setting's gain is subtracted once, so a larger value lightens the image, while the
    // window's own gain counts twice. The level is cut to a whole number before the cut-off is
    // compared: 132.54 becomes 132 and passes a cut-off of 132, whereas 133.04 becomes 133 and
    // turns white.
    const Case cases[] = {
        {0, 0.0f, 1.0f, 255, 12},
        {1, 0.0f, 1.0f, 255, 12},     // Hann: −24.08 dB less twice −6.02
        {0, 120.5f, 1.0f, 132, 132},  // −132.54: at the cut-off
        {0, 121.0f, 1.0f, 132, 255},  // −133.04: above it
        {0, 121.0f, 1.0f, 255, 133},  // cut-off 5 and up: none
        {0, 0.0f, 1.05f, 255, 12},    // no factor within 0.1 of 1
        {0, 0.0f, 1.2f, 255, 14},     // −12.04 · 1.2
        {0, -20.0f, 1.0f, 255, 0},    // above 0 dB
    };
    for (const auto& c : cases) {
        SonagramSettings settings;
        settings.dBGain = c.dBGain;
        settings.spread = c.spread;
        settings.cutoff = c.cutoff;
        const QImage image = FFTAnalyzer().displaySonagram(tone, 0, 8000, 1024, c.window, 0.75f, settings);
        // An assertion, not an expectation: reading pixels of a null image would make no sense, so
        // the test stops here.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(grey(image, 2, 64), c.level) << "window " << c.window << " gain " << c.dBGain << " spread "
                                               << c.spread << " cutoff " << c.cutoff;
        EXPECT_EQ(grey(image, 2, 0), 255);
    }
}

TEST(ClassifierSonagram, ToneRowAndLevelTransform)
{
    // A 40 kHz tone at 500 kHz lies at 40000 / 500000 · 1024 = 81.9 bins.
    const auto tone = testsupport::sine(40000.0, 500000.0, 20000, 0.5f);
    const SonagramSettings settings;
    const QImage image = FFTAnalyzer().classifierSonagram(tone, 0, 20000, 1024, 6, 0.984375f, -1.0f, settings);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(image.width(), (20000 - 1 - 1024) / 16 + 1);
    EXPECT_EQ(image.height(), 512);
    // The tone lies between two bins, at 81.92, so the nearest row, 82, is the darkest.
    EXPECT_EQ(darkestRow(image, 100), 82);
    EXPECT_EQ(grey(image, 100, 0), 255);

    EXPECT_TRUE(FFTAnalyzer().classifierSonagram(tone, 0, 1000, 1024, 6, 0.984375f, -1.0f, settings).isNull());
}

TEST(ClassifierSonagram, SpreadThenGainTwice)
{
    // Window 6 costs the bin-64 tone 22.68 dB; taking its −11.34 dB gain off twice gives it back.
    const auto tone = binTone(64, 1024, 4000);
    struct Case {
        float spread;
        float settingSpread;
        int toneLevel;
        int silenceLevel;
    };
    // The spread is applied before the gain is given back: −34.72 · 1.2 + 22.68 = −18.98 gives 18,
    // while the other order would give −12.04 · 1.2 = −14.45 and 14. Spreads of −1 and −5 stand
    // for "use the setting", but −0.5 is taken as a real factor.
    const Case cases[] = {
        {-1.0f, 1.0f, 12, 233},   // the setting, absent: no factor; −256 + 22.68
        {-5.0f, 1.2f, 18, 255},   // the setting 1.2: −34.72 · 1.2 + 22.68
        {1.05f, 3.0f, 12, 233},   // within 0.1 of 1: no factor
        {1.2f, 1.0f, 18, 255},
        {0.8f, 1.0f, 5, 182},     // −34.72 · 0.8 + 22.68 = −5.1; −256 · 0.8 + 22.68
        {-0.5f, 1.0f, 0, 0},      // a negative factor turns every value positive: black
    };
    for (const auto& c : cases) {
        SonagramSettings settings;
        settings.classifierSpread = c.settingSpread;
        const QImage image = FFTAnalyzer().classifierSonagram(tone, 0, 4000, 1024, 6, 0.75f, c.spread, settings);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(grey(image, 1, 64), c.toneLevel) << "spread " << c.spread;
        EXPECT_EQ(grey(image, 1, 300), c.silenceLevel) << "spread " << c.spread;
        EXPECT_EQ(grey(image, 1, 0), 255);
    }
}

TEST(Sonagrams, NaNSampleGivesBlackColumns)
{
    // One NaN sample spoils the spectrum of every frame that holds it: those columns are black
    // (apart from the classifier's and grey renderer's untouched row 0), never white.
    auto tone = binTone(64, 1024, 8000, 0.001f);
    tone[2000] = std::numeric_limits<float>::quiet_NaN();
    SonagramSettings settings;
    // The division finds the last frame that starts at or before the NaN. Frames 4 to 6 hold the
    // sample too, since each frame spans four hops.
    const int spoiled = 2000 / 256; // hop 256 (overlap 0.75): frame 7 covers 1792 … 2815
    for (bool baseline : {false, true}) {
        // Both kernel sets have to treat NaN alike, so the same checks run on each.
        spectrumkernels::useBaselineKernels(baseline);
        const QImage classifier = FFTAnalyzer().classifierSonagram(tone, 0, 8000, 1024, 6, 0.75f, -1.0f, settings);
        ASSERT_FALSE(classifier.isNull());
        EXPECT_EQ(grey(classifier, spoiled, 300), 0) << "baseline " << baseline;
        // At amplitude 0.001 the tone is 120 dB lower, so a clean column shows about 132 in this
        // row. Black here can come only from the NaN, not from a loud tone.
        EXPECT_EQ(grey(classifier, spoiled, 64), 0) << "baseline " << baseline;
        EXPECT_EQ(grey(classifier, spoiled, 0), 255) << "row 0 stays white";
        EXPECT_GT(grey(classifier, 0, 300), 200) << "a clean column stays light";
    }
    // The switch belongs to no analyzer and outlives the loop; left on, it would change the
    // kernels used by later tests.
    spectrumkernels::useBaselineKernels(false);

    const QImage planar = FFTAnalyzer().planarSonagram(tone, 0, 8000, 1024, 0, 0.75f);
    EXPECT_EQ(grey(planar, spoiled, 300), 0);
    // The planar renderer draws bin 0 as well, so here row 0 turns black with the rest of the
    // column.
    EXPECT_EQ(grey(planar, spoiled, 0), 0);
    EXPECT_EQ(grey(planar, 0, 300), 255);
    const QImage padded = FFTAnalyzer().paddedPlanarSonagram(tone, 0, 8000, 1024, 0, 0.75f);
    EXPECT_EQ(grey(padded, 2000 / 64 - 1, 300), 0) << "hop 64: frame 30 covers 1920 … 2175";
    settings.colorSpace = 2;
    const QImage lookup = FFTAnalyzer().lookupTableSonagram(tone, 0, 8000, 1024, 0, 0.75f, settings);
    // Input 0 is also what the floor gets, so in this renderer a spoiled column looks like silence
    // and not like a loud signal.
    EXPECT_EQ(lookup.pixel(spoiled, 64), lookup.pixel(0, 300)) << "NaN takes the table's input 0";
}

TEST(ColorMapSonagram, ChannelFlagsWithoutAMap)
{
    // dBGain −20 puts the tone above 0 dB (level 0); a quiet row keeps the display renderer's level.
    const auto tone = binTone(64, 1024, 4000);
    SonagramSettings settings;
    settings.colorSpace = 1;
    settings.dBGain = -20.0f;
    // The quiet level is taken from the display renderer with the same settings, so the expected
    // colours follow it and no number has to be fixed here.
    const int q = grey(FFTAnalyzer().displaySonagram(tone, 0, 4000, 1024, 0, 0.75f, settings), 1, 300);
    ASSERT_GT(q, 200);
    struct Case {
        bool red, green, blue;
        QRgb loud, quiet;
    };
    // With one flag that channel stays at 255 and the other two carry the level: blue alone gives
    // (0, 0, 255) for level 0 and (q, q, 255) for q. Red with green, or all three, gives plain
    // grey, and no flag gives white at any level.
    const Case cases[] = {
        {false, false, true, qRgb(0, 0, 255), qRgb(q, q, 255)},
        {true, false, false, qRgb(255, 0, 0), qRgb(255, q, q)},
        {true, true, true, qRgb(0, 0, 0), qRgb(q, q, q)},
        {true, true, false, qRgb(0, 0, 0), qRgb(q, q, q)},
        {false, false, false, qRgb(255, 255, 255), qRgb(255, 255, 255)},
    };
    for (const auto& c : cases) {
        settings.redOn = c.red;
        settings.greenOn = c.green;
        settings.blueOn = c.blue;
        const QImage image = FFTAnalyzer().colorMapSonagram(tone, 0, 4000, 1024, 0, 0.75f, settings);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.pixel(1, 64), c.loud) << c.red << c.green << c.blue;
        EXPECT_EQ(image.pixel(1, 300), c.quiet) << c.red << c.green << c.blue;
        EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0)) << "row 0 stays black";
    }
    // Level 255 (the floor with no gain) is white with a single flag.
    settings.dBGain = 0.0f;
    settings.redOn = settings.greenOn = false;
    settings.blueOn = true;
    const QImage silence = FFTAnalyzer().colorMapSonagram(std::vector<float>(4000, 0.0f), 0, 4000, 1024, 0, 0.75f,
                                                         settings);
    EXPECT_EQ(silence.pixel(1, 300), qRgb(255, 255, 255));
}

TEST(ColorMapSonagram, MapsAndCutoff)
{
    const auto tone = binTone(64, 1024, 4000);
    const auto& greyMap = colormaps::levelColors(QStringLiteral("SonaGrey"));
    const auto& brightMap = colormaps::levelColors(QStringLiteral("SonaBright"));
    struct Case {
        int colorSpace;
        float dBGain;
        int cutoff;
        QRgb expected;
    };
    // The cut-off acts on the level before the map is read. At gain 128 the tone is at −140.04, so
    // level 140 exceeds 132 and is replaced by 255, and the map decides what colour that is. At
    // gain 120 level 132 just passes.
    const Case cases[] = {
        {2, 128.0f, 132, greyMap[255]}, // level 140 above the cut-off: the colour of level 255
        {2, 120.0f, 132, greyMap[132]}, // level 132
        {4, 0.0f, 255, brightMap[12]},
        {7, 0.0f, 255, brightMap[12]}, // 6 and above: the bright map too
    };
    for (const auto& c : cases) {
        SonagramSettings settings;
        settings.colorSpace = c.colorSpace;
        settings.dBGain = c.dBGain;
        settings.cutoff = c.cutoff;
        const QImage image = FFTAnalyzer().colorMapSonagram(tone, 0, 4000, 1024, 0, 0.75f, settings);
        EXPECT_EQ(image.pixel(1, 64), c.expected) << "colour space " << c.colorSpace << " gain " << c.dBGain;
    }
}

TEST(ColorMaps, ResourcesAndTables)
{
    for (const char* name : {"SonaGrey", "SonaRed", "SonaBright", "NewColors", "colormapbw2"}) {
        const QImage map = colormaps::image(QString::fromLatin1(name));
        // A level from 0 to 255 serves as the x position in the map, so a narrower image would
        // have no colour for the high levels.
        EXPECT_GE(map.width(), 256) << name;
        EXPECT_EQ(map.format(), QImage::Format_RGBA8888) << name;
    }
    EXPECT_THROW(colormaps::image(QStringLiteral("NoSuchMap")), std::runtime_error);

    const QImage bright = colormaps::image(QStringLiteral("SonaBright"));
    const auto& colors = colormaps::levelColors(QStringLiteral("SonaBright"));
    // The level table is row 0 of the image with alpha forced to opaque.
    for (int x : {0, 17, 255})
        EXPECT_EQ(colors[size_t(x)], bright.pixel(x, 0) | 0xff000000u) << x;

    for (int space : {2, 3, 4}) {
        ASSERT_NE(colormaps::lookupTable(space), nullptr);
        EXPECT_EQ(colormaps::lookupTable(space)->entries.size(), 128u);
    }
    // Grey table: entry 0 from the right end (white), entry 127 from the left end (black).
    EXPECT_EQ(colormaps::lookupTable(2)->entries.front()[0], 65535);
    // The table runs against the image: its first entry is the image's right end. Channels have 16
    // bits, so full intensity is 65535.
    EXPECT_EQ(colormaps::lookupTable(2)->entries.back()[0], 0);
    const auto* hue = colormaps::lookupTable(5);
    ASSERT_NE(hue, nullptr);
    ASSERT_EQ(hue->entries.size(), 32u);
    EXPECT_EQ(hue->entries[0], (std::array<uint16_t, 3>{0, 0, 0}));
    // The second component is red, so this entry is pure red; reading the triple as red, green,
    // blue would turn it green.
    EXPECT_EQ(hue->entries[31], (std::array<uint16_t, 3>{0, 65535, 0})) << "green first, then red";
    // Colour spaces without a table give a null pointer, which the caller has to check before use.
    for (int space : {0, 1, 6, -1})
        EXPECT_EQ(colormaps::lookupTable(space), nullptr) << space;
}

TEST(LookupTableSonagram, LevelsThroughTheTable)
{
    const auto tone = binTone(64, 1024, 8000);
    SonagramSettings settings;
    settings.colorSpace = 2;
    // The table input is (dB + 128) / 256. For the tone, 115.96 / 256 = 0.453, and 0.453 · 127 =
    // 57.5 falls midway between two entries. As the grey table runs from white to black, the red
    // value is about (1 − 0.453) · 255 = 139.
    const QImage image = FFTAnalyzer().lookupTableSonagram(tone, 0, 8000, 1024, 0, 0.96f, settings);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.width(), (8000 - 1 - 1024) / 41 + 1) << "hop taken up to 41";
    // −12.04 + 128 → input 0.453 → between entries 57 and 58 of the grey table.
    EXPECT_NEAR(qRed(image.pixel(3, 64)), 139, 1);
    // −256 + 128 is negative and is held at 0, the white end of the table.
    EXPECT_EQ(image.pixel(3, 300), qRgb(255, 255, 255)) << "the floor gives input 0";

    // Colour space 0 has no lookup table; the render still has to succeed, and the tone's pixel is
    // black.
    settings.colorSpace = 0;
    EXPECT_EQ(FFTAnalyzer().lookupTableSonagram(tone, 0, 8000, 1024, 0, 0.96f, settings).pixel(3, 64),
              qRgb(0, 0, 0));
    EXPECT_EQ(FFTAnalyzer().lookupTableSonagram(tone, 0, 100, 1024, 0, 0.96f, settings).size(), QSize(1, 1))
        << "the fallback image";
}

TEST(PlanarSonagram, GreyValuesAndBinZero)
{
    const auto tone = binTone(64, 1024, 8000);
    const QImage image = FFTAnalyzer().planarSonagram(tone, 0, 8000, 1024, 0, 0.96f);
    EXPECT_EQ(image.width(), (8000 - 1 - 1024) / 41 + 1);
    EXPECT_EQ(image.height(), 512);
    EXPECT_EQ(grey(image, 2, 64), 12);
    EXPECT_EQ(grey(image, 2, 300), 255);
    // A constant 1 sums to N in bin 0, which is 1 after division by N, so 0 dB and level 0. The
    // grey renderer would leave this row white.
    const QImage dc = FFTAnalyzer().planarSonagram(std::vector<float>(4000, 1.0f), 0, 4000, 1024, 0, 0.75f);
    EXPECT_EQ(grey(dc, 0, 0), 0) << "bin 0 is drawn";

    const QImage fallback = FFTAnalyzer().planarSonagram(tone, 0, 500, 1024, 0, 0.75f);
    EXPECT_EQ(fallback.size(), QSize(1, 1));
    EXPECT_EQ(grey(fallback, 0, 0), 0);
}

TEST(PlanarSonagram, ZeroPaddedFrames)
{
    // 256 samples (bin 16 of 256) at 256 … 511 of a 1024-point frame: 128 / 1024 → −36.12 dB.
    const auto tone = binTone(16, 256, 8000);
    const QImage image = FFTAnalyzer().paddedPlanarSonagram(tone, 0, 8000, 1024, 0, 0.75f);
    EXPECT_EQ(image.height(), 512);
    // Hop and width follow the 256 samples really read, not the 1024-point frame: 256 · 0.25 = 64.
    EXPECT_EQ(image.width(), (8000 - 1 - 256) / 64 + 1);
    // Padding keeps the frequency but refines the bins: bin 16 of 256 lands on row 16 · 1024 / 256
    // = 64.
    EXPECT_EQ(grey(image, 1, 64), 36);
    // N = 256: 128 samples at 128 … 255: 64 / 256 → −24.08 dB.
    const QImage small = FFTAnalyzer().paddedPlanarSonagram(tone, 0, 8000, 256, 0, 0.75f);
    EXPECT_EQ(small.height(), 128);
    EXPECT_EQ(small.width(), (8000 - 1 - 128) / 32 + 1);
    // The share of real samples depends on N: a quarter at 1024, but half at 256. The tone still
    // repeats every 16 samples, which is bin 16 of 256.
    EXPECT_EQ(grey(small, 1, 16), 24);
}

TEST(OverviewSonagram, SizesFromHintAndWidth)
{
    SoundContainer long5M(std::vector<float>(5'000'000, 0.0f), 500000.0);
    SonagramSettings settings;
    settings.planar = false;
    // 5000 columns over 5'000'000 samples lie 1000 samples apart, more than the 512 of one frame.
    // The hop then exceeds the frame, and the overview must still be exactly as wide as asked.
    const QImage overview = long5M.overviewSonagram(512, 5000, settings);
    EXPECT_EQ(overview.width(), 5000);
    EXPECT_EQ(overview.height(), 256);
    EXPECT_EQ(overview.format(), QImage::Format_Grayscale8);

    SoundContainer sound(testsupport::sine(30000.0, 500000.0, 200'000), 500000.0);
    struct Case {
        double hint;
        int rows;
    };
    // The hint is taken up to the next power of two, at least 256, and the height is half of that:
    // 257 becomes 512 and gives 256 rows, while 256 itself stays and gives 128.
    for (const Case& c : {Case{0, 128}, Case{256, 128}, Case{257, 256}, Case{512, 256}, Case{513, 512}})
        EXPECT_EQ(sound.overviewSonagram(c.hint, 100, settings).height(), c.rows) << c.hint;
    EXPECT_TRUE(sound.overviewSonagram(512, 0, settings).isNull());
}

TEST(OverviewSonagram, RendererByColourSpace)
{
    SoundContainer sound(testsupport::sine(30000.0, 500000.0, 200'000), 500000.0);
    SonagramSettings settings;
    settings.colorSpace = 3;
    settings.planar = false;
    const QImage colorMap = sound.overviewSonagram(512, 100, settings);
    EXPECT_EQ(colorMap.format(), QImage::Format_ARGB32_Premultiplied);
    // Both colour renderers return the same pixel format, so row 0 is what tells them apart in
    // this test.
    EXPECT_EQ(colorMap.pixel(5, 0), qRgb(0, 0, 0)) << "the colour-map renderer leaves row 0 black";
    settings.planar = true;
    const QImage lookup = sound.overviewSonagram(512, 100, settings);
    EXPECT_EQ(lookup.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NE(lookup.pixel(5, 0), qRgb(0, 0, 0)) << "the lookup-table renderer draws bin 0";
    // The planar flag is still on, but colour space 0 leads to a grey image instead of the lookup
    // table.
    settings.colorSpace = 0;
    EXPECT_EQ(sound.overviewSonagram(512, 100, settings).format(), QImage::Format_Grayscale8);
}

TEST(OverviewSonagram, ActiveChannelOfAStereoSound)
{
    // Channel 0 silent, channel 1 a tone on bin 64 of 512 (the hint's N).
    auto samples = std::vector<float>(100'000, 0.0f);
    const auto tone = binTone(64, 512, 100'000);
    // Channels are stored one after the other, not interleaved: channel 1 starts at sample
    // 100'000.
    samples.insert(samples.end(), tone.begin(), tone.end());
    SoundContainer sound(std::move(samples), 500000.0);
    auto header = sound.header();
    header.channelCount = 2;
    // The header's sample count is per channel, so it is half the length of the array. It is set
    // before a channel is chosen, as it describes where the second one lies.
    header.sampleCount = 100'000;
    sound.setHeader(header);
    SonagramSettings settings;
    settings.planar = false;

    sound.setActiveChannel(1);
    const QImage second = sound.overviewSonagram(512, 100, settings);
    ASSERT_EQ(second.width(), 100);
    EXPECT_LT(grey(second, 50, 64), 20) << "the flat top's wide lobe: dark around row 64";
    EXPECT_GT(grey(second, 50, 200), 200);
    sound.setActiveChannel(0);
    // Switching back must show the silent channel and not the picture rendered just before.
    const QImage first = sound.overviewSonagram(512, 100, settings);
    EXPECT_GT(grey(first, 50, 64), 200);
}

TEST(RangeSonagram, RendererChoiceAndActiveChannel)
{
    auto samples = std::vector<float>(20000, 0.0f);
    const auto tone = binTone(64, 1024, 20000);
    samples.insert(samples.end(), tone.begin(), tone.end());
    SoundContainer sound(std::move(samples), 500000.0);
    auto header = sound.header();
    header.channelCount = 2;
    header.sampleCount = 20000;
    sound.setHeader(header);
    sound.setActiveChannel(1);

    SonagramSettings settings;
    settings.planar = false;
    const QImage plain = sound.rangeSonagram(0, 20000, 1024, 0, false, 0.75f, settings);
    // With planar off the padding flag has no effect; it only chooses between the two planar
    // renderers further down.
    EXPECT_EQ(plain, sound.rangeSonagram(0, 20000, 1024, 0, true, 0.75f, settings));
    // Positions count from the start of the active channel, so start 0 means element 20000 of the
    // array, and the image equals a render of the tone alone.
    EXPECT_EQ(plain, FFTAnalyzer().greySonagram(tone, 0, 20000, 1024, 0, 0.75f));
    EXPECT_EQ(grey(plain, 0, 64), 12) << "the second channel from its first sample";

    settings.planar = true;
    EXPECT_EQ(sound.rangeSonagram(0, 20000, 1024, 0, true, 0.75f, settings),
              FFTAnalyzer().paddedPlanarSonagram(tone, 0, 20000, 1024, 0, 0.75f));
    EXPECT_EQ(sound.rangeSonagram(0, 20000, 1024, 0, false, 0.75f, settings),
              FFTAnalyzer().planarSonagram(tone, 0, 20000, 1024, 0, 0.75f));
}

TEST(SonagramSettings, FromStore)
{
    // Declared before the store, so the directory is removed only after the store is gone; an
    // empty directory also ensures that the first read sees no saved values.
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QStringLiteral("/settings.plist"));
    const SonagramSettings defaults = SonagramSettings::fromStore(store);
    EXPECT_EQ(defaults.spread, 1.0f);
    EXPECT_EQ(defaults.dBGain, 0.0f);
    EXPECT_EQ(defaults.cutoff, 255);
    EXPECT_EQ(defaults.colorSpace, 0);
    EXPECT_FALSE(defaults.redOn);
    EXPECT_FALSE(defaults.greenOn);
    EXPECT_TRUE(defaults.blueOn);
    EXPECT_EQ(defaults.classifierSpread, 1.0f);

    store.setValue(keyString(DefaultsKey::MainSonaSpread), 1.2);
    store.setValue(keyString(DefaultsKey::MainSonadBGain), 3);
    // The store holds a step and not a level: step 2 becomes the cut-off level 160.
    store.setValue(keyString(DefaultsKey::MainSonadBCutoff), 2);
    store.setValue(keyString(DefaultsKey::MainSonaColorSpace), 4);
    store.setValue(keyString(DefaultsKey::MainSonaRedBool), true);
    // Blue is on by default, so a stored false has to win over the default and not count as
    // absent.
    store.setValue(keyString(DefaultsKey::MainSonaBlueBool), false);
    store.setValue(keyString(DefaultsKey::CoreMLSonaSpread), 0.9);
    const SonagramSettings s = SonagramSettings::fromStore(store);
    // 1.2 is stored as a double and has no exact binary form, hence the tolerant comparison; 3
    // converts to float exactly.
    EXPECT_FLOAT_EQ(s.spread, 1.2f);
    EXPECT_EQ(s.dBGain, 3.0f);
    EXPECT_EQ(s.cutoff, 160);
    EXPECT_EQ(s.colorSpace, 4);
    EXPECT_TRUE(s.redOn);
    EXPECT_FALSE(s.blueOn);
    EXPECT_FLOAT_EQ(s.classifierSpread, 0.9f);

    struct Case {
        std::optional<int64_t> setting;
        int level;
    };
    // Steps 1 to 4 set a real limit. Step 5, 0 and an absent setting give 255, which no level can
    // exceed, so nothing is cut.
    for (const Case& c : {Case{1, 132}, Case{2, 160}, Case{3, 190}, Case{4, 215}, Case{5, 255}, Case{0, 255},
                          Case{std::nullopt, 255}})
        EXPECT_EQ(SonagramSettings::cutoffLevel(c.setting), c.level);
#if defined(__x86_64__)
    // The choice depends on the processor architecture, so it is checked only in x86-64 builds.
    EXPECT_FALSE(planarRenderersChosen());
#endif
}
