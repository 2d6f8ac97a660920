// The detail sonagram's settings value: what it takes from the store, what follows the store while
// a window is open, and what "Save Settings" writes back.

#include "detail/core/DetailSonagramSettings.h"
#include "sound/ColorArchive.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A settings store in a temporary folder of its own. The folder is declared first because the
// store's path is built from it, and members are initialised in that order.
struct Store {
    QTemporaryDir dir;
    SettingsStore settings {dir.filePath(QStringLiteral("settings.plist"))};
    void set(DefaultsKey key, const QVariant& value) { settings.setValue(keyString(key), value); }
};

} // namespace

TEST(DetailSonagramSettingsTest, StoredValuesTheControlsDoNotOfferSelectNothing)
{
    struct Case {
        DefaultsKey key;
        QVariant stored;
        std::optional<QString> fftSize, overlap;
        int window, colour;
    };
    // Two outcomes are told apart. A value of the right type that is not on offer selects nothing
    // (no title, or index -1), while a value of the wrong type, such as the number 2048 for a
    // title or 2.5 for an index, counts as unset and gives the default. Titles are compared
    // exactly, so a leading space is enough to miss.
    const Case cases[] = {
        {DefaultsKey::DetailSonaWindowSize, QStringLiteral("2048"), QStringLiteral("2048"), QStringLiteral("93.75"), 6, 2},
        {DefaultsKey::DetailSonaWindowSize, QStringLiteral("77"), std::nullopt, QStringLiteral("93.75"), 6, 2},
        {DefaultsKey::DetailSonaWindowSize, 2048, QStringLiteral("512"), QStringLiteral("93.75"), 6, 2},
        {DefaultsKey::DetailSonaOverlap, QStringLiteral(" 93.75"), QStringLiteral("512"), std::nullopt, 6, 2},
        {DefaultsKey::DetailSonaWindowType, 8, QStringLiteral("512"), QStringLiteral("93.75"), 8, 2},
        {DefaultsKey::DetailSonaWindowType, 9, QStringLiteral("512"), QStringLiteral("93.75"), -1, 2},
        {DefaultsKey::DetailSonaWindowType, -1, QStringLiteral("512"), QStringLiteral("93.75"), -1, 2},
        {DefaultsKey::DetailSonaWindowType, 2.5, QStringLiteral("512"), QStringLiteral("93.75"), 6, 2},
        {DefaultsKey::DetailSonaColor, 4, QStringLiteral("512"), QStringLiteral("93.75"), 6, -1},
        {DefaultsKey::DetailSonaColor, QStringLiteral("red"), QStringLiteral("512"), QStringLiteral("93.75"), 6, 2},
    };
    for (const Case& c : cases) {
        // A fresh store for each case leaves all other keys unset, so the remaining columns show
        // the defaults 512, 93.75, 6 and 2.
        Store s;
        s.set(c.key, c.stored);
        const auto v = DetailSonagramSettings::read(s.settings);
        const auto what = keyString(c.key).toStdString() + " " + c.stored.toString().toStdString();
        EXPECT_EQ(v.fftSizeTitle, c.fftSize) << what;
        EXPECT_EQ(v.overlapTitle, c.overlap) << what;
        EXPECT_EQ(v.windowType, c.window) << what;
        EXPECT_EQ(v.colours.colorIndex, c.colour) << what;
    }
}

TEST(DetailSonagramSettingsTest, NothingSelectedRendersWithTheFallbacks)
{
    // The fallbacks are not the defaults of an empty store: with nothing selected the FFT size is
    // 1024 and not 512, and the overlap 0.97 and not 93.75 %. Only the window type, 6, is the same
    // in both.
    DetailSonagramSettings v;
    v.fftSizeTitle.reset();
    v.overlapTitle.reset();
    v.windowType = -1;
    const FFTSettings f = v.fftSettings();
    EXPECT_EQ(f.fftSize, 1024);
    EXPECT_EQ(f.overlap, 0.97f);
    EXPECT_EQ(int(f.window), 6);
}

TEST(DetailSonagramSettingsTest, OnlyDisplayAndExportOptionsFollowTheStore)
{
    Store s;
    auto v = DetailSonagramSettings::read(s.settings);
    EXPECT_TRUE(v.callDisplay) << "drawn until turned off";
    EXPECT_EQ(v.callColor, QColor(255, 45, 85)) << "pink while unset";
    EXPECT_EQ(v.frequencyAxis, 15);

    // The picture settings are the window's own while it is open.
    s.set(DefaultsKey::DetailSonaWindowSize, QStringLiteral("2048"));
    s.set(DefaultsKey::DetailSonaBright, 0.9);
    // The return value tells whether the key is one that an open window follows. For picture keys
    // it is false and the values read at the start stay.
    EXPECT_FALSE(v.refresh(s.settings, keyString(DefaultsKey::DetailSonaWindowSize)));
    EXPECT_FALSE(v.refresh(s.settings, keyString(DefaultsKey::DetailSonaBright)));
    EXPECT_EQ(v.fftSizeTitle, QStringLiteral("512"));
    EXPECT_EQ(v.colours.brightness, 0.32015f);

    s.set(DefaultsKey::DetailSonaCallDisplay, false);
    s.set(DefaultsKey::DetailSonaImageWave, true);
    s.set(DefaultsKey::DetailSonaCallColor, QByteArray("no colour"));
    s.settings.setValue(SettingsKey::frequencyBandVisible(2), true);
    // An unreadable colour still counts as a followed change: refresh returns true and the colour
    // is pink afterwards.
    for (DefaultsKey k : {DefaultsKey::DetailSonaCallDisplay, DefaultsKey::DetailSonaImageWave,
             DefaultsKey::DetailSonaCallColor})
        EXPECT_TRUE(v.refresh(s.settings, keyString(k))) << keyString(k).toStdString();
    EXPECT_TRUE(v.refresh(s.settings, SettingsKey::frequencyBandVisible(2)));
    EXPECT_FALSE(v.callDisplay);
    EXPECT_TRUE(v.image.wave);
    EXPECT_EQ(v.callColor, QColor(255, 45, 85)) << "an unreadable colour";
    // The band keys count from 1 and the array from 0, so the key for band 2 belongs to element 1.
    EXPECT_TRUE(v.frequencyBands[1].visible);
    EXPECT_FALSE(v.refresh(s.settings, QStringLiteral("zfthreshold")));

    s.set(DefaultsKey::DetailSonaCallColor, colorarchive::archive(Qt::green));
    v.refresh(s.settings, keyString(DefaultsKey::DetailSonaCallColor));
    EXPECT_EQ(v.callColor, QColor(Qt::green));
}

TEST(DetailSonagramSettingsTest, SavedPictureReadsBackWithItsTypes)
{
    Store s;
    auto v = DetailSonagramSettings::read(s.settings);
    v.fftSizeTitle = QStringLiteral("4096");
    v.overlapTitle = QStringLiteral("98.4375");
    v.windowType = 0;
    // Values unlike the defaults, so a field that was not saved would read back differently and
    // fail the comparison below.
    v.colours = {-0.25f, 3.5f, 0.1f, 3, true};
    v.savePicture(s.settings);
    // The types matter because reading is strict about them: an FFT size saved as a number would
    // come back as the default 512, as the table in the first test shows.
    EXPECT_EQ(s.settings.object(keyString(DefaultsKey::DetailSonaWindowType))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(s.settings.object(keyString(DefaultsKey::DetailSonaWindowSize))->typeId(), QMetaType::QString);
    const auto back = DetailSonagramSettings::read(s.settings);
    EXPECT_EQ(back.fftSizeTitle, v.fftSizeTitle);
    EXPECT_EQ(back.overlapTitle, v.overlapTitle);
    // Index 0 is a real choice and must not be mistaken for an unset value, which would read as 6.
    EXPECT_EQ(back.windowType, 0);
    EXPECT_EQ(back.colours, v.colours);

    // Nothing selected is stored as the popups' empty title and index −1, and reads back as none.
    v.fftSizeTitle.reset();
    v.windowType = -1;
    v.savePicture(s.settings);
    EXPECT_EQ(s.settings.stringValue(keyString(DefaultsKey::DetailSonaWindowSize)), QString());
    // The keys now exist with values that are not on offer, so reading gives "none" and not the
    // defaults that missing keys would give.
    const auto none = DetailSonagramSettings::read(s.settings);
    EXPECT_FALSE(none.fftSizeTitle);
    EXPECT_EQ(none.windowType, -1);
}
