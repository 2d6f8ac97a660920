// Where the call finder's parameters come from and how they are converted.

#include "CallFinderTestSupport.h"

#include <gtest/gtest.h>

using namespace callfindertest;

namespace {

// These tests fill a settings store in a temporary folder, read the finder's parameters from it
// and check the values a QZCallFinder ends up with. Reading is not free of side effects: it can
// write the zero crossing window size back to the store, so each test that reads from a store
// makes its own. Durations in milliseconds become counts at 500 samples per millisecond, and the
// later rate and delay setters leave those counts alone. The folder is declared before the store
// because the store's path is built from it.
struct TempStore {
    QTemporaryDir dir;
    SettingsStore store {dir.filePath(QStringLiteral("settings.plist"))};
};

} // namespace

TEST(CallFinderParameters, WindowSizeIsWrittenWhenAbsent)
{
    TempStore t;
    const QString key = QLatin1String(SettingsKey::zcwindowsize);
    QZCallFinder first(CallFinderParameters::read(t.store));
    // The finder works with half the stored number: 300 gives 150, and the 600 stored further down
    // gives 300.
    EXPECT_EQ(first.zcwindowsize(), 150);
    EXPECT_EQ(t.store.doubleValue(key), 300.0);
    QZCallFinder second(CallFinderParameters::read(t.store));
    EXPECT_EQ(second.zcwindowsize(), 150);

    // Force takes the standard window sizes whatever is stored, and writes 300 again.
    t.store.setValue(key, 600.0);
    t.store.setValue(QLatin1String(SettingsKey::srwindowsize), 600.0);
    EXPECT_EQ(QZCallFinder(CallFinderParameters::read(t.store)).zcwindowsize(), 300);
    QZCallFinder forced(CallFinderParameters::read(t.store, true));
    EXPECT_EQ(forced.zcwindowsize(), 150);
    EXPECT_EQ(forced.srwindowsize(), 100);
    EXPECT_EQ(t.store.doubleValue(key), 300.0);
}

TEST(CallFinderParameters, FirstLaunchSettingsAndFallbacks)
{
    const QZCallFinder launch(firstLaunchParameters());
    EXPECT_EQ(launch.mincalldist(), 7500); // 15 ms
    EXPECT_EQ(launch.smooth(), 20); // "CallFinderGeneralQuality"
    EXPECT_EQ(launch.zfthreshold(), 0.015625);
    EXPECT_DOUBLE_EQ(launch.mincallint(), 550);
    EXPECT_DOUBLE_EQ(launch.hystThres(), 0.4);
    EXPECT_DOUBLE_EQ(launch.ampThres(), 0.003);
    EXPECT_EQ(launch.samplehi(), 200);
    EXPECT_EQ(launch.srahead(), 8);
    EXPECT_TRUE(launch.useHyst());

    const QZCallFinder absent; // nothing stored at all
    // 50 ms at 500 samples per millisecond, against the 15 ms of the first launch settings.
    EXPECT_EQ(absent.mincalldist(), 25000);
    EXPECT_EQ(absent.smooth(), 2.0);
    EXPECT_EQ(absent.zcmse(), 2.0);
    EXPECT_EQ(absent.formse(), 0.06);
    EXPECT_EQ(absent.mincalllength(), 0.75);
    EXPECT_EQ(absent.adaptiveHystereseFactor(), 10);
    EXPECT_FALSE(absent.useAdaptiveMSE());
}

TEST(CallFinderParameters, PresentKeysAreReadWhateverTheyHold)
{
    TempStore t;
    t.store.setValue(QLatin1String(SettingsKey::samplehi), QStringLiteral("120"));
    // The fraction is dropped before the conversion: 2.5 becomes 2 ms, hence 1000 samples and not
    // 1250.
    t.store.setValue(QLatin1String(SettingsKey::CallFinderMinimumCallIntervall), 2.5);
    t.store.setValue(QLatin1String(SettingsKey::useHyst), 0);
    t.store.setValue(QLatin1String(SettingsKey::formse), QStringLiteral("none"));
    const QZCallFinder finder(CallFinderParameters::read(t.store));
    EXPECT_EQ(finder.samplehi(), 120);
    EXPECT_EQ(finder.mincalldist(), 1000);
    EXPECT_FALSE(finder.useHyst());
    // Text that is no number counts as 0. The fallback of 0.06 is for an absent key.
    EXPECT_EQ(finder.formse(), 0);
}

TEST(CallFinderParameters, RateSettersKeepTheSampleCountsOf500kHz)
{
    QZCallFinder finder(firstLaunchParameters());
    finder.setSamplerate(250000);
    // Samples per millisecond, 250000 / 1000; time_correct is its inverse, 1 / 250 = 0.004 ms per
    // sample.
    EXPECT_EQ(finder.sampleFactor(), 250);
    EXPECT_DOUBLE_EQ(finder.time_correct(), 0.004);
    EXPECT_EQ(finder.zcwindowsize(), 150);
    EXPECT_EQ(finder.mincalldist(), 7500);

    // A rate of 0 is ignored, and the values of the last accepted rate stay.
    finder.setSamplerate(0);
    EXPECT_EQ(finder.sampleFactor(), 250);
    EXPECT_DOUBLE_EQ(finder.time_correct(), 0.004);
    finder.setSamplerate(50000);
    finder.setDelayFactor(10);
    // Rate times delay factor: 50000 × 10 / 1000 = 500. The negative factor after it is ignored.
    EXPECT_EQ(finder.sampleFactor(), 500);
    finder.setDelayFactor(-1);
    EXPECT_EQ(finder.sampleFactor(), 500);
    // Below one sample per ms no step of 0.1 ms could be sampled: the rate is not taken.
    finder.setDelayFactor(1);
    finder.setSamplerate(800);
    // 50000 × 1 / 1000 from the last accepted rate; 800 Hz would have given 0.8.
    EXPECT_EQ(finder.sampleFactor(), 50);
}
