// The floating live spectrum on a freshly opened sound window, driven as a user drives it: a
// selection dragged in the sonagram strip shows it (also one from sample 0) without any detail
// window ever opened, a long one removes it, and the check box in the preferences (opened with its
// shortcut) hides it and shows it again at once.
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/ChildWindowIds.h"
#include "app/PreferencesWindow.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "detail/DetailActions.h"
#include "detail/FloatingSpectrum.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kRate = 500000;

using apptest::drag;

// A sound window over 1 s of a sweep in noise, opened from a file with the live spectrum on, the
// program's menus and preferences behind it.
struct LiveWindow {
    QTemporaryDir dir;
    AppDelegate delegate {SettingsStore::standard()};
    SoundDocController controller;
    SoundDocument* doc = nullptr;
    QZSonaOverview* strip = nullptr;

    LiveWindow()
    {
        detailactions::registerDetailActions();
        SettingsStore::standard().setValue(keyString(DefaultsKey::MainSonaSpectrumLive), true);
        std::vector<float> samples = testsupport::noise(kRate, 0.003f, 7);
        testsupport::addSweep(samples, kRate, 0.01, 0.005, 80000, 40000, 0.4f);
        const QString path = dir.filePath(QStringLiteral("live.wav"));
        apptest::writeWave(path, kRate, 1, samples);
        QString error;
        doc = apptest::openAndWait(controller, path, &error);
        if (!doc)
            return;
        strip = doc->window()->findChild<QZSonaOverview*>();
    }
    ~LiveWindow() { SettingsStore::standard().remove(keyString(DefaultsKey::MainSonaSpectrumLive)); }

    FloatingSpectrum* live() const { return strip->findChild<FloatingSpectrum*>(); }
    // Waits until the floating spectrum has drawn the spectrum of the selection.
    bool liveSpectrumDrawn() const
    {
        return QTest::qWaitFor(
            [this] { return live() && live()->jobs().runningCount() == 0 && live()->spectrumData(); },
            10000);
    }
    // Opens the preferences with their shortcut in the sound window and clicks the live-spectrum
    // check box.
    void clickLiveSpectrumBox()
    {
        QWidget* focus = apptest::keyboardFocus(*doc->window());
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Comma, Qt::ControlModifier);
        PreferencesWindow* prefs = delegate.prefsWindow();
        ASSERT_TRUE(QTest::qWaitFor([prefs] { return prefs->isVisible(); }, 10000));
        QCheckBox* box = nullptr;
        for (QCheckBox* b : prefs->findChildren<QCheckBox*>())
            if (b->text() == QStringLiteral("Live spectrum of short selections"))
                box = b;
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        prefs->hide();
    }
};

} // namespace

TEST(LiveSpectrum, ShortSelectionsShowItOnAFreshDocumentAlsoFromSampleZero)
{
    LiveWindow w;
    ASSERT_NE(w.doc, nullptr);
    ASSERT_NE(w.strip, nullptr);
    ASSERT_GT(w.strip->width(), 400);
    EXPECT_EQ(w.live(), nullptr);

    // Dragged out over the strip's left edge: a selection from sample 0.
    drag(w.strip, 20, -30);
    ASSERT_EQ(w.doc->selectionStart(), 0);
    ASSERT_GT(w.doc->selectionSize().value_or(0), 0);
    ASSERT_LE(*w.doc->selectionSize(), kRate / 5);
    ASSERT_NE(w.live(), nullptr);
    EXPECT_TRUE(w.live()->isVisible());
    EXPECT_EQ(w.live()->width(), 75);
    EXPECT_EQ(w.live()->height(), w.strip->height());
    ASSERT_TRUE(w.liveSpectrumDrawn());
    // No detail window was needed for it.
    EXPECT_EQ(w.doc->childWindow(childwindows::Sonagram), nullptr);
    EXPECT_EQ(w.doc->childWindow(childwindows::Spectrum), nullptr);

    // Longer than 0.2 s: removed; short again further on: shown beside the selection.
    drag(w.strip, w.strip->width() / 2, w.strip->width() - 5);
    ASSERT_GT(w.doc->selectionSize().value_or(0), kRate / 5);
    EXPECT_EQ(w.live(), nullptr);
    drag(w.strip, 100, 120);
    ASSERT_NE(w.live(), nullptr);
    EXPECT_GE(w.live()->x(), 120 - 2);
    EXPECT_TRUE(w.liveSpectrumDrawn());
}

TEST(LiveSpectrum, ThePreferenceHidesItAndShowsItAgainAtOnce)
{
    LiveWindow w;
    ASSERT_NE(w.doc, nullptr);
    drag(w.strip, 100, 120);
    ASSERT_NE(w.live(), nullptr);

    w.clickLiveSpectrumBox();
    EXPECT_FALSE(SettingsStore::standard().boolSetting(DefaultsKey::MainSonaSpectrumLive));
    EXPECT_EQ(w.live(), nullptr);
    // Off, a new short selection shows nothing.
    drag(w.strip, 150, 170);
    EXPECT_EQ(w.live(), nullptr);

    // On again: shown at once for the selection there is, without touching it.
    w.clickLiveSpectrumBox();
    EXPECT_TRUE(SettingsStore::standard().boolSetting(DefaultsKey::MainSonaSpectrumLive));
    ASSERT_NE(w.live(), nullptr);
    EXPECT_TRUE(w.liveSpectrumDrawn());

    // On with a long selection: nothing to show; off and on again keeps it so.
    drag(w.strip, w.strip->width() / 2, w.strip->width() - 5);
    ASSERT_GT(w.doc->selectionSize().value_or(0), kRate / 5);
    EXPECT_EQ(w.live(), nullptr);
    w.clickLiveSpectrumBox();
    w.clickLiveSpectrumBox();
    EXPECT_EQ(w.live(), nullptr);
}
