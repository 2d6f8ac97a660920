/*
 * Checks the settings written into a store on first launch, and the later presets and threshold
 * titles that rewrite some of them. Each test works on its own property-list file in a temporary
 * directory, calls the firstlaunch functions on it and reads the keys back. Types are checked
 * beside values where a key must hold a certain kind of number, because the typed readers also
 * convert. The rule running through the tests is which writes leave a value already present alone
 * and which replace it.
 */
#include "app/core/FirstLaunchSettings.h"

#include "calls/CallFinderParameters.h"
#include "sound/ColorArchive.h"
#include "sound/SettingsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The directory is declared before the store because the store's path is built from it; in reverse
// order of destruction it is also removed only after the store is gone.
struct Store {
    QTemporaryDir dir;
    SettingsStore store{dir.path() + QStringLiteral("/s.plist")};
};
} // namespace

// Values written into an empty store, followed by a check that no key of the full list is missing.
TEST(FirstLaunchSettings, EmptyStoreGetsEveryKeyWithItsType)
{
    Store s;
    firstlaunch::writeFirstLaunchSettings(s.store);
    auto& st = s.store;
    // The type is asked of the raw object because intValue alone would not tell a number from
    // text: a stored string "512" also reads as 512.
    EXPECT_EQ(st.object(QStringLiteral("OverviewSonaFFTSize"))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(st.intValue(QStringLiteral("OverviewSonaFFTSize")), 512);
    EXPECT_EQ(st.object(QStringLiteral("zcwindowsize"))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(st.intValue(QStringLiteral("zcwindowsize")), 300);
    // The starting value 0.04 is not the 0.015625 that the title "-36 dB" stands for; the two meet
    // only once a title is applied.
    EXPECT_EQ(st.object(QStringLiteral("zfthreshold"))->typeId(), QMetaType::Double);
    EXPECT_EQ(st.doubleValue(QStringLiteral("zfthreshold")), 0.04);
    EXPECT_EQ(st.stringValue(QStringLiteral("CallFinderGeneralThresholdUI")), QStringLiteral("-36 dB"));
    // A colour level is a list with one integer in it, not a plain number.
    EXPECT_EQ(st.object(QStringLiteral("MainSonaRed"))->toList(), QVariantList{qlonglong(255)});
    EXPECT_EQ(st.boolValue(QStringLiteral("MainSonaBlueBool")), false);
    EXPECT_EQ(st.boolValue(QStringLiteral("useHyst")), true);
    EXPECT_EQ(st.intValue(QStringLiteral("FrequencyBand3StartFreq")), 40);
    EXPECT_EQ(st.intValue(QStringLiteral("FilterLowpassCutoff")), 150);
    EXPECT_EQ(st.doubleValue(QStringLiteral("FilterHipassCutoff")), 10.0);
    // Colours are stored as archived data. The expected colour gets its alpha through setAlphaF as
    // well, so both sides carry the same rounding of 0.33.
    const auto band2 = colorarchive::unarchive(*st.dataValue(QStringLiteral("FrequencyBand2Color")));
    ASSERT_TRUE(band2);
    EXPECT_EQ(*band2, [] { QColor c = colorarchive::systemOrange(); c.setAlphaF(0.33f); return c; }());
    const auto callColor = colorarchive::unarchive(*st.defaultsData(DefaultsKey::DetailSonaCallColor));
    ASSERT_TRUE(callColor);
    EXPECT_EQ(callColor->alphaF(), 1.0f);

    const char* all[] = {
        "OverviewSonaFFTSize", "MainSonaRedBool", "MainSonaRed", "MainSonaGreenBool", "MainSonaGreen",
        "MainSonaBlueBool", "MainSonaBlue", "OSZI_STYLE", "NormalizedWave", "CallFinderEnableSpecial",
        "FrequencyBand1Visible", "FrequencyBand1StartFreq", "FrequencyBand1RangeFreq", "FrequencyBand1Color",
        "FrequencyBand2Visible", "FrequencyBand2StartFreq", "FrequencyBand2RangeFreq", "FrequencyBand2Color",
        "FrequencyBand3Visible", "FrequencyBand3StartFreq", "FrequencyBand3RangeFreq", "FrequencyBand3Color",
        "CallFinderGeneralThresholdUI", "CallFinderGeneralThreshold", "CallFinderMinimumCallIntervall",
        "CallFinderGeneralQuality", "zcmse", "zcwindowsize", "srwindowsize", "smooth", "samplehi",
        "zfthreshold", "mincalldist", "mincalllength", "backmse", "formse", "srahead", "mincallint",
        "hystThres", "useHyst", "ampThres", "DetailSonaCallColor", "FilterFilesLowpassBeforeCallFinding",
        "FilterLowpassType", "FilterLowpassCutoff", "FilterLowpassQ", "FilterFilesHipassBeforeCallFinding",
        "FilterHipassCutoff", "FilterHipassQ",
    };
    // The key is printed on failure, so one run names every missing key.
    for (const char* key : all)
        EXPECT_TRUE(st.contains(QLatin1String(key))) << key;
}

TEST(FirstLaunchSettings, TypedAndObjectTestsKeepUserValues)
{
    Store s;
    s.store.setValue(QStringLiteral("OverviewSonaFFTSize"), QStringLiteral("512"));
    s.store.setValue(QStringLiteral("FrequencyBand1StartFreq"), QStringLiteral("18"));
    s.store.setValue(QStringLiteral("zcmse"), 3.5);
    s.store.setValue(QStringLiteral("NormalizedWave"), qlonglong(1));
    firstlaunch::writeFirstLaunchSettings(s.store);
    EXPECT_EQ(s.store.intValue(QStringLiteral("OverviewSonaFFTSize")), 512);
    EXPECT_EQ(s.store.stringValue(QStringLiteral("FrequencyBand1StartFreq")), QStringLiteral("18"));
    EXPECT_EQ(s.store.doubleValue(QStringLiteral("zcmse")), 3.5);
    EXPECT_EQ(s.store.intValue(QStringLiteral("NormalizedWave")), 1);

    // A second launch rewrites only the three colour levels, with the same value.
    QStringList written;
    // Connected only after the first write, so the list holds just what the second write changes.
    // The comparison below also fixes the order of the three keys.
    QObject::connect(&s.store, &SettingsStore::valueChanged, [&](const QString& k) { written << k; });
    firstlaunch::writeFirstLaunchSettings(s.store);
    EXPECT_EQ(written, (QStringList{"MainSonaRed", "MainSonaGreen", "MainSonaBlue"}));
}

// The call finder defaults treat keys differently: a mincalldist of 80 is kept and 50 is written
// only when the key is absent, while a zcmse of 9.0 is replaced by 2.0 at once.
TEST(FirstLaunchSettings, Presets)
{
    Store s;
    s.store.setValue(QStringLiteral("mincalldist"), qlonglong(80));
    s.store.setValue(QStringLiteral("zcmse"), 9.0);
    firstlaunch::setCallfinderDefaults(s.store);
    EXPECT_EQ(s.store.intValue(QStringLiteral("mincalldist")), 80);
    EXPECT_EQ(s.store.doubleValue(QStringLiteral("zcmse")), 2.0);
    s.store.remove(QStringLiteral("mincalldist"));
    firstlaunch::setCallfinderDefaults(s.store);
    EXPECT_EQ(s.store.intValue(QStringLiteral("mincalldist")), 50);

    // This preset replaces values without regard to what is stored, and it must not create the
    // general threshold key, which nothing earlier in this test has written either.
    firstlaunch::setDefaults20(s.store);
    EXPECT_EQ(s.store.object(QStringLiteral("hystThres"))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(s.store.intValue(QStringLiteral("hystThres")), 25);
    EXPECT_EQ(s.store.doubleValue(QStringLiteral("formse")), 0.1);
    EXPECT_EQ(s.store.doubleValue(QStringLiteral("mincallint")), 0.2);
    EXPECT_EQ(s.store.boolValue(QStringLiteral("CallFinderUseAdaptiveMSE")), false);
    EXPECT_FALSE(s.store.contains(QStringLiteral("CallFinderGeneralThreshold")));
}

// A title maps to a fixed value rather than an exact decibel conversion: -18 dB gives 0.125, where
// 10^(-18/20) would be about 0.1259. The unlisted title "-35 dB" and an empty one fall back to the
// value of "-36 dB".
TEST(FirstLaunchSettings, ThresholdTitles)
{
    const std::pair<const char*, double> cases[] = {
        {"-18 dB", 0.125}, {"-34 dB (BMU)", 0.02}, {"-36 dB", 0.015625}, {"-60 dB", 0.0009765},
        {"-66 dB", 0.0004882}, {"-35 dB", 0.015625}, {"", 0.015625},
    };
    for (const auto& [title, value] : cases)
        EXPECT_EQ(CallFinderParameters::thresholdForTitle(QString::fromLatin1(title)), value) << title;
    Store s;
    // Applying a title must write the same value under both keys, or the two thresholds would
    // drift apart.
    firstlaunch::applyThresholdTitle(s.store, QStringLiteral("-34 dB (BMU)"));
    EXPECT_EQ(s.store.doubleValue(QStringLiteral("zfthreshold")), 0.02);
    EXPECT_EQ(s.store.doubleValue(QStringLiteral("CallFinderGeneralThreshold")), 0.02);
}
