// Every display and export option of the detail sonagram has a control in the shown window: each
// one, operated as a user does, writes its setting and changes the picture or the exported file.

#include "DetailTestSupport.h"
#include "DetailUiDriving.h"
#include "detail/DetailDisplayOptions.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "sound/ColorArchive.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace detailtest;

namespace {

// Drives the display controls and the export options of a detail sonagram in a shown window. The
// fixture builds a sound with two sweeps, describes them as calls with frequency marks, and waits
// for the first render. One test operates the display controls in sequence and compares the stored
// setting and the rendered picture before and after each step. The other saves images through the
// file dialog and compares each with an export that has the options off. Both tests share state
// from step to step, since control positions and settings persist within one fixture, so the order
// of the steps matters.
struct Window {
    Window()
        : source(sound(sweeps()))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        // The calls lie exactly on the sweeps made in sweeps(): sample 2000 for 2000 samples and
        // sample 7000 for 2500, with the same frequencies in kHz. Change one place and the other,
        // as well as the table below, must follow.
        source.setCallMeasures({call(2000, 2000, 90, 40, 0, QStringLiteral("Ppip")), call(7000, 2500, 80, 30, 52)});
        std::vector<double> samples;
        std::vector<float> freqs;
        for (const auto& [start, size, f0, f1] :
            {std::tuple {2000, 2000, 90.0f, 40.0f}, std::tuple {7000, 2500, 80.0f, 30.0f}}) {
            // Twenty-one marks per call, both ends included, on a straight line from f0 to f1. For
            // the first call i = 10 gives sample 2000 + 2000 * 10 / 20 = 3000 at 65 kHz; for the
            // second i = 20 gives 9500 at 30 kHz.
            for (int i = 0; i <= 20; ++i) {
                samples.push_back(double(start + size * i / 20));
                freqs.push_back(f0 + (f1 - f0) * float(i) / 20.0f);
            }
        }
        source.setMarks(std::move(samples), std::move(freqs));
        source.soundModel().setWaveEnvelope(std::make_shared<const std::vector<float>>(300, 0.5f));
        source.setPath(dir.filePath(QStringLiteral("bat.wav")));
        source.setSelection(0, 15000);
        window = new QZSonagramWindow(&source, &settings);
        detaildrive::showAndRender(*window, 0, 15000);
        // The dB scale is updated separately from the render awaited above; waiting for it here
        // keeps a late update from counting as a change between two compared pictures.
        EXPECT_TRUE(waitUntil([&] { return window->sonaViewCtrl()->dBScaleUpdates() > 0; }));
    }
    // The window was given pointers to source and settings, so it has to go first: this body runs
    // before the members are destroyed. The QPointer is null if the window was already deleted,
    // and deleting null does nothing.
    ~Window() { delete window.data(); }

    static std::vector<float> sweeps()
    {
        auto samples = testsupport::noise(15000, 0.003f, 3);
        testsupport::addSweep(samples, 500000, 0.004, 0.004, 90000, 40000, 0.5f);
        testsupport::addSweep(samples, 500000, 0.014, 0.005, 80000, 30000, 0.5f);
        return samples;
    }
    DetailDisplayOptions* options() const { return window->displayOptions(); }
    QImage picture() const
    {
        // Handles pending events first, so that changes a control has only queued are in the
        // picture.
        QCoreApplication::processEvents();
        return window->sonaViewCtrl()->renderImage();
    }
    // Runs `act` and waits for the render it starts.
    void rendering(const std::function<void()>& act)
    {
        int renders = 0;
        // Connected before `act` runs, so a render that finishes inside it is counted too.
        auto c = QObject::connect(window, &QZSonagramWindow::sonagramRendered, [&] { ++renders; });
        act();
        EXPECT_TRUE(waitUntil([&] { return renders > 0; }));
        // The slot refers to the local counter, so it must not outlive this call. The wait above
        // uses EXPECT, not ASSERT, so that a timeout still reaches this line.
        QObject::disconnect(c);
    }
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Exports through the save panel with exactly the options titled in `on` checked.
    QImage exportWith(const QStringList& on, const QString& name)
    {
        detaildrive::click(button(QStringLiteral("Save Image…")));
        // Needs the click to return while the dialog is still open. If no dialog comes, the
        // failure is recorded here and the caller gets a null image.
        EXPECT_TRUE(QTest::qWaitFor([] { return !testsupport::shownWindows<QFileDialog>().isEmpty(); }, 10000))
            << "the save dialog did not open";
        const QList<QFileDialog*> dialogs = testsupport::shownWindows<QFileDialog>();
        QFileDialog* dialog = dialogs.isEmpty() ? nullptr : dialogs.first();
        if (!dialog)
            return {};
        for (const QString& title : {QStringLiteral("Waveform"), QStringLiteral("dB scale"), QStringLiteral("Call marks"),
                 QStringLiteral("Call information"), QStringLiteral("Large font")}) {
            QCheckBox* box = nullptr;
            for (QCheckBox* b : dialog->findChildren<QCheckBox*>())
                if (b->text() == title)
                    box = b;
            EXPECT_NE(box, nullptr) << title.toStdString();
            // The boxes remember the previous export, so a box is clicked only when its state is
            // wrong. After an export with "Waveform" alone, asking for "dB scale" clicks both: one
            // off, one on.
            if (box && box->isChecked() != on.contains(title))
                detaildrive::click(box);
        }
        const QString path = dir.filePath(name);
        if (!testsupport::typeIntoFileDialog(*dialog, path))
            return {};
        // Waits for the file to appear, so `name` must be new in this directory; a file left by an
        // earlier export would end the wait at once.
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(path); }, 5000)) << name.toStdString();
        return QImage(path);
    }

    // Declared first because the path of `settings` is taken from it during construction; being
    // destroyed last, it removes the directory after its users are gone.
    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    QPointer<QZSonagramWindow> window;
};

} // namespace

TEST(DetailSonagramSettings, EachDisplayControlWritesItsSettingAndChangesThePicture)
{
    Window w;
    DetailDisplayOptions* o = w.options();
    // `what` labels a failure, `key` names the setting whose stored value must change, and
    // `operate` works the control.
    struct Case {
        const char* what;
        DefaultsKey key;
        std::function<void()> operate;
        bool renders; // the setting asks for a new render
    };
    // Run in this order on one window, each case starting from what the last one left. The marks
    // are switched off and on again first, so that the call information and dot cases have marks
    // to act on.
    const Case cases[] = {
        {"call marks off", DefaultsKey::DetailSonaCallDisplay, [&] { detaildrive::click(o->callDisplayBox()); }, false},
        {"call marks on", DefaultsKey::DetailSonaCallDisplay, [&] { detaildrive::click(o->callDisplayBox()); }, false},
        {"call information off", DefaultsKey::DetailSonaCallInfo, [&] { detaildrive::click(o->callInfoBox()); }, false},
        {"marks subtracted", DefaultsKey::DetailSonaCallImprove, [&] { detaildrive::click(o->callImproveBox()); },
            false},
        {"filled dots", DefaultsKey::DetailSonaCallDotType, [&] { detaildrive::chooseItem(o->dotTypePopup(), 1); },
            true},
        {"larger dots", DefaultsKey::DetailSonaCallDotSize,
            [&] {
                // The click gives the field the keyboard focus, which the two Up keys then rely
                // on.
                detaildrive::click(o->dotSizeField());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
            },
            true},
        {"green dots", DefaultsKey::DetailSonaCallColor,
            [&] {
                detaildrive::click(o->callColorButton());
                // A failed ASSERT in this lambda leaves only the lambda; the test goes on and then
                // also reports the missing render.
                ASSERT_TRUE(QTest::qWaitFor(
                    [] { return !testsupport::shownWindows<QColorDialog>().isEmpty(); }, 10000))
                    << "the colour dialog did not open";
                QColorDialog* dialog = testsupport::shownWindows<QColorDialog>().first();
                // The dialog's HTML field takes the colour as typed.
                QLineEdit* html = nullptr;
                // The field has no accessor in QColorDialog's public interface, so it is
                // recognised by its text, which starts with '#'.
                for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
                    if (field->text().startsWith(QLatin1Char('#')))
                        html = field;
                ASSERT_NE(html, nullptr);
                ASSERT_TRUE(testsupport::waitForKeyboard(*dialog))
                    << "the colour dialog has no keyboard";
                html->setFocus();
                // Selects the old text, so that the typed colour replaces it instead of being
                // added to it.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                detaildrive::typeIntoFocus(QStringLiteral("#00ff00"));
            },
            true},
        {"waveform on", DefaultsKey::DetailSonaWaveDisplay, [&] { detaildrive::click(o->waveDisplayBox()); }, false},
        {"dB scale hidden", DefaultsKey::DetailSonadBDisplay, [&] { detaildrive::click(o->dBScaleHiddenBox()); },
            false},
    };
    for (const Case& c : cases) {
        const QImage before = w.picture();
        // Read again for every case: the second click on the call marks restores an earlier state,
        // yet still differs from the value just before it.
        const auto stored = w.settings.object(keyString(c.key));
        if (c.renders)
            w.rendering(c.operate);
        else
            c.operate();
        EXPECT_NE(w.settings.object(keyString(c.key)), stored) << c.what;
        EXPECT_TRUE(detaildrive::differ(before, w.picture(), 20)) << c.what;
    }
    EXPECT_EQ(w.settings.intSetting(DefaultsKey::DetailSonaCallDotSize), 2);
    EXPECT_EQ(colorarchive::unarchive(*w.settings.defaultsData(DefaultsKey::DetailSonaCallColor)), QColor(0, 255, 0));
    EXPECT_FALSE(w.window->sonaViewCtrl()->waveOverlay()->isHidden());
    EXPECT_TRUE(w.window->sonaViewCtrl()->dBScaleLayer()->isHidden());
    saveScreenshot(w.window->grab().toImage(), QStringLiteral("detail-sonagram-options.png"));

    // A change made elsewhere (another document's window) shows in this window's controls.
    w.settings.setValue(keyString(DefaultsKey::DetailSonaCallInfo), true);
    // The cases left this box unchecked, so a tick can only come from the setting. There is no
    // wait in between: the change has to reach the control within setValue.
    EXPECT_TRUE(o->callInfoBox()->isChecked());
}

TEST(DetailSonagramSettings, EachExportOptionChangesTheFile)
{
    Window w;
    // The baseline: all five boxes are cleared, whatever their defaults, so each later difference
    // comes from the one option switched on.
    const QImage plain = w.exportWith({}, QStringLiteral("plain.png"));
    ASSERT_FALSE(plain.isNull());
    for (const QString& title : {QStringLiteral("Waveform"), QStringLiteral("dB scale"), QStringLiteral("Call marks"),
             QStringLiteral("Call information"), QStringLiteral("Large font")}) {
        const QImage with = w.exportWith({title}, title + QStringLiteral(".png"));
        ASSERT_FALSE(with.isNull()) << title.toStdString();
        EXPECT_TRUE(detaildrive::differ(plain, with, 20)) << title.toStdString();
    }
    // The choices are kept for the next export.
    EXPECT_TRUE(w.settings.boolSetting(DefaultsKey::DetailSonaImageLargeFont));
    // The loop's last export had "Large font" alone, so that is stored as on, while "Waveform",
    // ticked in the first round, was cleared again in the second.
    EXPECT_FALSE(w.settings.boolSetting(DefaultsKey::DetailSonaImageWave));
    // "Large font" is left out of the list, so exportWith clears the tick that the loop left on
    // it.
    const QImage all = w.exportWith({QStringLiteral("Waveform"), QStringLiteral("dB scale"), QStringLiteral("Call marks"),
                                        QStringLiteral("Call information")},
        QStringLiteral("all.png"));
    saveScreenshot(all, QStringLiteral("detail-sonagram-export-all.png"));
}
