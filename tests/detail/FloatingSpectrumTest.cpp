// The floating spectrum strip over the overview sonagram.

#include "DetailTestSupport.h"
#include "detail/FloatingSpectrum.h"
#include "detail/core/SpectrumMath.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace detailtest;

namespace {
// Both members are built in declaration order, so the source exists before the strip takes its
// address and is destroyed after it. Keep that order when adding members.
struct Strip {
    explicit Strip(std::vector<float> samples)
        : source(sound(std::move(samples)))
        , strip(&source)
    {
        strip.resize(75, 300);
    }
    // Blocks until the strip reports a display. Tests also call this with ranges too short to
    // change the spectrum, so the signal has to come in that case too, or the wait fails.
    void compute(int64_t start, int64_t count)
    {
        int shown = 0;
        auto c = QObject::connect(&strip, &FloatingSpectrum::spectrumDisplayed, [&] { ++shown; });
        strip.computeSpectrum(start, count);
        EXPECT_TRUE(waitUntil([&] { return shown > 0; }));
        // The lambda refers to the local counter, so the connection must not outlive this call.
        QObject::disconnect(c);
    }
    FakeSource source;
    FloatingSpectrum strip;
};
} // namespace

TEST(FloatingSpectrumTest, ShortRangesKeepTheDisplay)
{
    Strip s(testsupport::noise(200000, 0.1f));
    // 2048 samples are still too short to give a spectrum; one sample more, below, is enough.
    s.compute(0, 2048);
    EXPECT_FALSE(s.strip.spectrumData());
    s.compute(0, 2049);
    ASSERT_TRUE(s.strip.spectrumData());
    const auto spectrum = s.source.sound()->spectrum(0, 2049, 0);
    EXPECT_EQ(*s.strip.spectrumData(), *spectrummath::condense(*spectrum)); // d = 2
    const auto kept = *s.strip.spectrumData();
    s.compute(0, 100);
    EXPECT_EQ(*s.strip.spectrumData(), kept);
    s.compute(0, 100000); // N 131072, d = 64
    // 131072 points give 65536 frequency values, and condensing them by 64 leaves 1024.
    EXPECT_EQ(s.strip.spectrumData()->size(), 1024u);
    EXPECT_EQ(*s.strip.spectrumData(), *spectrummath::condense(*s.source.sound()->spectrum(0, 100000, 0)));
    EXPECT_DOUBLE_EQ(s.strip.maxFrequency(), 250.0);
}

TEST(FloatingSpectrumTest, RangesAreClipped)
{
    Strip s(testsupport::noise(10000, 0.1f));
    s.compute(-50, 4000);
    EXPECT_EQ(*s.strip.spectrumData(), *spectrummath::condense(*s.source.sound()->spectrum(0, 4000, 0)));
    // The sound holds 10000 samples, so the range from 7000 ends at 9999 instead of 12000.
    s.compute(7000, 5000); // cut one sample short of the end: 2999 samples
    EXPECT_EQ(*s.strip.spectrumData(), *spectrummath::condense(*s.source.sound()->spectrum(7000, 2999, 0)));
}

TEST(FloatingSpectrumTest, PeakLineAtTheTone)
{
    auto samples = testsupport::sine(100000, 500000, 8192, 0.5f);
    Strip s(samples);
    s.compute(0, 8192);
    const QImage image = s.strip.renderImage();
    // 100 kHz of 250: 40 % of the height from the bottom. The darkest row inside the border.
    const int expectedRow = image.height() - int(0.4 * image.height());
    int blackRow = -1;
    // Larger than the brightest possible sum of 765, so the first row examined always replaces it.
    int darkest = 1 << 30;
    for (int y = 2; y < image.height() - 2; ++y) {
        const QColor c = image.pixelColor(image.width() / 2, y);
        if (c.red() + c.green() + c.blue() < darkest) {
            darkest = c.red() + c.green() + c.blue();
            blackRow = y;
        }
    }
    EXPECT_NEAR(blackRow, expectedRow, 2);
}

TEST(FloatingSpectrumTest, Placement)
{
    QWidget strip;
    strip.resize(900, 240);
    FakeSource source(sound({}));
    auto* floating = new FloatingSpectrum(&source);
    floating->placeOver(&strip, 400.0);
    EXPECT_EQ(floating->geometry(), QRect(400, 0, 75, 240));
    floating->moveOver(400.0);
    // A move puts the strip 10 points to the right of the given position, while the first
    // placement puts it exactly there. Without a position it counts from 0, which gives x 10.
    EXPECT_EQ(floating->pos(), QPoint(410, 0));
    floating->moveOver(std::nullopt);
    EXPECT_EQ(floating->pos(), QPoint(10, 0));
}
