// The display-settings popover: what it selects with nothing stored, the FFT size that sets the
// sonagram strip's height, the colour mode that enables the tint boxes, and one tint at a time
// with one new overview image.
#include "ShownDocument.h"

#include "app/DocumentSettings.h"
#include "app/overview/SoundOverviewPanel.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the popover as a user would, with key and mouse clicks, and checks the result in the
// shared settings store, the popover's controls and the overview panel. Each test first saves the
// keys it touches, writes its starting values, and only then opens a document and its popover, so
// the controls start from known settings. The saving object is declared before the document and is
// therefore destroyed after it, so the old settings return once the document object is gone.
QString key(DefaultsKey k)
{
    return keyString(k);
}

// Restores the keys a test changes in the shared store.
class ScopedKeys {
public:
    // Reads the present values at construction, so it must be created before the test writes any
    // of these keys.
    explicit ScopedKeys(std::initializer_list<DefaultsKey> keys)
    {
        for (DefaultsKey k : keys)
            m_saved.emplace_back(key(k), SettingsStore::standard().object(key(k)));
    }
    ~ScopedKeys()
    {
        // A key that had no value is removed again instead of being set, so later tests still see
        // it as not stored.
        for (const auto& [k, value] : m_saved) {
            if (value)
                SettingsStore::standard().setValue(k, *value);
            else
                SettingsStore::standard().remove(k);
        }
    }

private:
    // Key names with their earlier values; an empty optional marks a key that was absent.
    std::vector<std::pair<QString, std::optional<QVariant>>> m_saved;
};

// A popover that fails to show is recorded as a failure without stopping the test, since a fatal
// gtest assertion cannot be used in a function that returns a value. Callers must therefore check
// the pointer for null before using it.
DocumentSettings* openPopover(SoundDocument& doc)
{
    doc.showSettingsPopover();
    DocumentSettings* popover = DocumentSettings::of(doc);
    EXPECT_TRUE(popover && QTest::qWaitFor([popover] { return popover->isVisible(); }, 10000))
        << "the settings popover did not show";
    apptest::processQueued();
    return popover;
}

} // namespace

TEST(DisplaySettings, PopupsSelectTheStoredItemsOrTheDefaults)
{
    // An empty optional means the key is removed before the popover opens, so the shown value has
    // to be the default.
    struct Case {
        std::optional<qlonglong> fftSize, axis;
        qlonglong shownFFT, shownAxis;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 256, 15},
        {1024, 25, 1024, 25},
    };
    for (const Case& c : cases) {
        // Created anew in each round, so the first case's removed keys are restored before the
        // second case stores 1024 and 25.
        ScopedKeys keep({DefaultsKey::OverviewSonaFFTSize, DefaultsKey::OverviewSonaFreqAxis});
        SettingsStore& store = SettingsStore::standard();
        for (auto [k, v] : {std::pair(DefaultsKey::OverviewSonaFFTSize, c.fftSize),
                 std::pair(DefaultsKey::OverviewSonaFreqAxis, c.axis)}) {
            if (v)
                store.setValue(key(k), *v);
            else
                store.remove(key(k));
        }
        apptest::ShownDocument f;
        DocumentSettings* popover = openPopover(*f.doc);
        ASSERT_NE(popover, nullptr);
        EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
        EXPECT_EQ(popover->sonagramFFTSizePopup()->currentData().toLongLong(), c.shownFFT);
        EXPECT_EQ(popover->frequencyAxisPopup()->currentData().toLongLong(), c.shownAxis);
        popover->hide();
    }
}

TEST(DisplaySettings, FFTSizeSetsTheStripHeight)
{
    ScopedKeys keep({DefaultsKey::OverviewSonaFFTSize});
    SettingsStore::standard().setValue(key(DefaultsKey::OverviewSonaFFTSize), qlonglong(256));
    apptest::ShownDocument f;
    DocumentSettings* popover = openPopover(*f.doc);
    ASSERT_NE(popover, nullptr);
    QWidget* focus = QApplication::focusWidget();
    // The key clicks below go to this widget, so the FFT size popup must have the focus as soon as
    // the popover opens.
    ASSERT_EQ(focus, popover->sonagramFFTSizePopup());
    SoundOverviewPanel* panel = f.window().overviewPanel();

    QTest::keyClick(focus, Qt::Key_Down); // 512
    QTest::keyClick(focus, Qt::Key_Down); // 1024
    EXPECT_EQ(SettingsStore::standard().defaultsInt(DefaultsKey::OverviewSonaFFTSize), 1024);
    // The strip is half the FFT size high: 1024 gives 512, and 256 gives 128 below. Nothing is
    // waited for in between, so the height has to follow the key press at once.
    EXPECT_EQ(panel->sonaHeight(), 512);
    QTest::keyClick(focus, Qt::Key_Up);
    QTest::keyClick(focus, Qt::Key_Up);
    EXPECT_EQ(SettingsStore::standard().defaultsInt(DefaultsKey::OverviewSonaFFTSize), 256);
    EXPECT_EQ(panel->sonaHeight(), 128);
    // The new overview image keeps the height.
    apptest::waitForTimer(f.doc->sonagramSettingsTimer());
    apptest::waitForStrips(*f.doc);
    EXPECT_EQ(panel->sonaHeight(), 128);
}

TEST(DisplaySettings, ColourModeOneEnablesTheTintBoxes)
{
    ScopedKeys keep({DefaultsKey::MainSonaColorSpace});
    SettingsStore::standard().setValue(key(DefaultsKey::MainSonaColorSpace), qlonglong(0));
    apptest::ShownDocument f;
    DocumentSettings* popover = openPopover(*f.doc);
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->colorControls()->redCheckbox()->isEnabled());
    QComboBox* colours = popover->colorControls()->colorPopup();
    colours->setFocus();
    // Starting from index 0, the first Down enables the boxes and the second disables them again,
    // so only index 1 allows tints.
    const bool expected[] = {true, false}; // index 1, then 2
    for (bool enabled : expected) {
        QTest::keyClick(colours, Qt::Key_Down);
        SCOPED_TRACE(colours->currentIndex());
        // The stored colour mode is the popup's index itself.
        EXPECT_EQ(SettingsStore::standard().defaultsInt(DefaultsKey::MainSonaColorSpace),
            colours->currentIndex());
        for (QCheckBox* box :
            {popover->colorControls()->redCheckbox(), popover->colorControls()->greenCheckbox(), popover->colorControls()->blueCheckbox()})
            EXPECT_EQ(box->isEnabled(), enabled);
    }
    // Home jumps from index 2 straight to 0, without passing the mode that enables the boxes.
    QTest::keyClick(colours, Qt::Key_Home);
    EXPECT_EQ(colours->currentIndex(), 0);
    EXPECT_FALSE(popover->colorControls()->blueCheckbox()->isEnabled());
}

TEST(DisplaySettings, BlueTurnsRedAndGreenOffAndRendersTheOverviewOnce)
{
    ScopedKeys keep({DefaultsKey::MainSonaColorSpace, DefaultsKey::MainSonaRedBool,
        DefaultsKey::MainSonaGreenBool, DefaultsKey::MainSonaBlueBool,
        DefaultsKey::MainSonadBGain});
    SettingsStore& store = SettingsStore::standard();
    // Mode 1 keeps the tint boxes enabled; otherwise the click on blue would do nothing.
    store.setValue(key(DefaultsKey::MainSonaColorSpace), qlonglong(1));
    store.setValue(key(DefaultsKey::MainSonaRedBool), true);
    store.setValue(key(DefaultsKey::MainSonaGreenBool), true);
    store.setValue(key(DefaultsKey::MainSonaBlueBool), false);
    // A fraction above one half shows that the field cuts off decimals: rounding would give 13,
    // not 12.
    store.setValue(key(DefaultsKey::MainSonadBGain), 12.7);
    apptest::ShownDocument f;
    DocumentSettings* popover = openPopover(*f.doc);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->colorControls()->dBGainTextField()->text(), QStringLiteral("12"));
    ASSERT_TRUE(popover->colorControls()->blueCheckbox()->isEnabled());
    // Attached after the popover is open, so renders started earlier are not counted.
    QSignalSpy rendered(f.doc, &SoundDocument::overviewRenderStarted);

    QTest::mouseClick(popover->colorControls()->blueCheckbox(), Qt::LeftButton);
    EXPECT_EQ(store.defaultsBool(DefaultsKey::MainSonaBlueBool), true);
    EXPECT_EQ(store.defaultsBool(DefaultsKey::MainSonaRedBool), false);
    EXPECT_EQ(store.defaultsBool(DefaultsKey::MainSonaGreenBool), false);
    EXPECT_FALSE(popover->colorControls()->redCheckbox()->isChecked());
    EXPECT_FALSE(popover->colorControls()->greenCheckbox()->isChecked());
    apptest::waitForTimer(f.doc->sonagramSettingsTimer()); // the pause that gathers the changes
    // The one click changed three stored settings, yet they must lead to a single render.
    EXPECT_EQ(rendered.count(), 1);
}
