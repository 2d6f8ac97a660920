// The wave statistics window follows the selection with figures of the active channel.

#include "DetailTestSupport.h"
#include "detail/QZWaveStats.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <numeric>

using namespace detailtest;

namespace {
// Checks that the statistics window measures the selected samples of the active channel and shows
// the figures as text. Setting the selection on the fake source is enough to start a calculation;
// the tests never ask the window for one. The work runs in jobs, so figures are read only after
// select() has seen the last of them end.
struct Stats {
    explicit Stats(SoundContainer s)
        : source(std::move(s))
        , window(&source)
    {
        window.setAttribute(Qt::WA_DeleteOnClose, false);
    }
    void select(std::optional<int64_t> start, std::optional<int64_t> size)
    {
        source.setSelection(start, size);
        // Also returns at once when the selection starts no job, so a test must check for itself
        // that figures exist.
        EXPECT_TRUE(waitUntil([&] { return window.jobs().runningCount() == 0; }));
    }
    FakeSource source;
    QZWaveStats window;
};
// Rises from 0 to (n - 1) / n, so the highest value of a range tells which sample it ended at.
std::vector<float> ramp(int64_t n)
{
    std::vector<float> r(static_cast<size_t>(n));
    std::iota(r.begin(), r.end(), 0.0f);
    for (auto& v : r)
        v /= float(n);
    return r;
}
} // namespace

TEST(QZWaveStatsTest, FiguresOfTheSelection)
{
    // At 500 kHz a 125 kHz sine has four samples to a period: 0, 1, 0, -1. The peak is 1, or 0 dB,
    // and the rms is the root of 2/4 = 0.7071, or -3.01 dB.
    Stats s(sound(testsupport::sine(125000, 500000, 4000, 1.0f)));
    s.select(0, 1000); // a selection at sample 0 is measured as it is
    ASSERT_TRUE(s.window.stats());
    EXPECT_NEAR(s.window.stats()->rms, 0.7071f, 1e-3);
    EXPECT_EQ(s.window.posPeakPercentField()->text(), QStringLiteral("1.00000"));
    EXPECT_EQ(s.window.posPeakdBField()->text(), QStringLiteral("0.00 dB"));
    EXPECT_EQ(s.window.rmsdBField()->text(), QStringLiteral("-3.01 dB"));
    EXPECT_EQ(s.window.windowTitle(), QStringLiteral("bat.wav - wave statistics"));
    saveScreenshot(s.window.grab().toImage(), QStringLiteral("wave-statistics.png"));

    // One sample: the fields keep what they show.
    const QString before = s.window.rmsPercentField()->text();
    s.select(10, 1);
    EXPECT_EQ(s.window.rmsPercentField()->text(), before);
}

TEST(QZWaveStatsTest, SilenceShowsMinusInfinity)
{
    Stats s(sound(std::vector<float>(5000, 0.0f)));
    s.select(std::nullopt, std::nullopt);
    ASSERT_TRUE(s.window.stats());
    EXPECT_EQ(s.window.rmsPercentField()->text(), QStringLiteral("0.00000"));
    // The logarithm of zero has no finite value, so the field shows the infinity sign instead of a
    // number.
    EXPECT_EQ(s.window.rmsdBField()->text(), QStringLiteral("-∞ dB"));
    EXPECT_EQ(s.window.dcdBField()->text(), QStringLiteral("-∞ dB"));
}

TEST(QZWaveStatsTest, ActiveChannelAndMissingChannel)
{
    const int64_t n = 3000;
    Stats s(stereo(std::vector<float>(size_t(n), 0.1f), std::vector<float>(size_t(n), -0.5f)));
    s.select(100, 500);
    ASSERT_TRUE(s.window.stats());
    // The stereo sound's active channel is its second, so -0.5 rather than 0.1 is the mean
    // expected.
    EXPECT_FLOAT_EQ(s.window.stats()->dc, -0.5f);

    // Channel 2 of a mono sound is not read past the samples: no figures.
    SoundContainer mono(std::vector<float>(size_t(n), 0.1f), 500000);
    mono.setActiveChannel(1);
    Stats m(mono);
    m.select(100, 500);
    EXPECT_FALSE(m.window.stats());
}

TEST(QZWaveStatsTest, QuickSelectionChangesEndWithTheLast)
{
    Stats s(sound(ramp(2000000)));
    // Ten long ranges follow each other without a wait, then one of ten samples. Its peak is
    // sample 9, or 9 / 2000000; a late result from the long ranges would give about 0.3 or more.
    for (int i = 0; i < 10; ++i)
        s.source.setSelection(int64_t(i) * 1000, 1500000 - int64_t(i) * 100000);
    s.source.setSelection(0, 10);
    ASSERT_TRUE(waitUntil([&] { return s.window.jobs().runningCount() == 0; }));
    ASSERT_TRUE(s.window.stats());
    EXPECT_FLOAT_EQ(s.window.stats()->posPeak, 9.0f / 2000000.0f);
}

TEST(QZWaveStatsTest, TheWholeTitleFitsOnTheTitleBar)
{
    FakeSource source(sound(testsupport::sine(125000, 500000, 4000, 1.0f)));
    // The name is long enough that the title, not the figures, decides the width.
    source.setFileNames(QString(), QStringLiteral("Transect 4 - second night - recorder B.wav"));
    QZWaveStats window(&source);
    static_cast<QWidget&>(window).show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int title = QFontMetrics(titleFont).horizontalAdvance(window.windowTitle());
    // Beside the title the window manager puts its buttons.
    EXPECT_GE(window.width(), title + 3 * 24);
    // Without this the check above could pass merely because the figures need that much room.
    EXPECT_GT(window.width(), window.centralWidget()->minimumSizeHint().width()) << "wider than the figures alone";
}
