// What Find Calls tells the user when it ends: nothing after an ordinary search, a message when it
// found no call, and by how much the threshold lies below the noise when it does.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tests make kRate / 2 samples, half a second of sound, so sweeps starting at 0.1 s and 0.3 s
// (samples 50000 and 150000) both fit.
constexpr int kRate = 500000;

// Sets the call finder's threshold in the process's store for one test.
class ScopedThreshold {
public:
    // The old value is read in the initialiser list, before the body overwrites it, so the
    // destructor has something to put back.
    explicit ScopedThreshold(double threshold)
        : m_key(QLatin1String(SettingsKey::CallFinderGeneralThreshold))
        , m_saved(SettingsStore::standard().object(m_key))
    {
        SettingsStore::standard().setValue(m_key, threshold);
    }
    // Runs on every way out of the scope, including the return a failed ASSERT makes, so a changed
    // threshold does not leak into later tests. A key that held no value is removed again rather
    // than left with one.
    ~ScopedThreshold()
    {
        if (m_saved)
            SettingsStore::standard().setValue(m_key, *m_saved);
        else
            SettingsStore::standard().remove(m_key);
    }

private:
    QString m_key;
    // Empty when the store held no value for the key. It is initialised from m_key and so has to
    // stay declared after it.
    std::optional<QVariant> m_saved;
};

} // namespace

TEST(FindCallsReport, TextsOfTheOutcomes)
{
    struct Case {
        const char* name;
        size_t calls;
        // Threshold and noise are linear amplitudes, while the expected texts give decibels: 20 *
        // log10(0.015625) is about -36 dB, 0.0009765 about -60 dB and 0.00316 about -50 dB. The
        // distance below the noise is handed in as decibels, so 10.2 reads as "10 dB below" and
        // 0.3 as "less than 1 dB below".
        double threshold, noise, below;
        const char* text; // empty: nothing is said
        std::vector<const char*> detailHolds;
    };
    const Case cases[] = {
        {"calls found above the noise", 5, 0.015625, 0.001, 0, "", {}},
        {"none found above the noise", 0, 0.015625, 0.001, 0, "No calls found.", {"-36 dB"}},
        {"none found, noise unknown", 0, 0.015625, 0, 0, "No calls found.", {"-36 dB"}},
        {"found below the noise", 7, 0.0009765, 0.00316, 10.2,
            "The threshold lies below the noise of the recording.",
            {"-60 dB", "10 dB below", "(-50 dB)"}},
        {"none found just below the noise", 0, 0.0009765, 0.00101, 0.3,
            "No calls found: the threshold lies below the noise of the recording.",
            {"less than 1 dB below"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = SoundDocument::findCallsReport(c.calls, c.threshold, c.noise, c.below);
        EXPECT_EQ(report.text, QString::fromUtf8(c.text));
        // An outcome without a text must not carry a detail either.
        if (report.text.isEmpty()) {
            EXPECT_TRUE(report.detail.isEmpty());
        }
        // Only fragments are compared, so the wording around the figures can change without
        // breaking the cases.
        for (const char* part : c.detailHolds)
            EXPECT_TRUE(report.detail.contains(QLatin1String(part))) << report.detail.toStdString();
    }
}

TEST(FindCallsReport, CtrlFSaysWhenItFindsNothingOrSearchesBelowTheNoise)
{
    struct Case {
        const char* name;
        float noise;
        double threshold;
        bool sweeps;
        const char* text; // empty: no message
    };
    const Case cases[] = {
        {"calls above the noise", 0.001f, 0.015625, true, ""},
        {"noise alone", 0.001f, 0.015625, false, "No calls found."},
        {"threshold below the noise", 0.00316f, 0.0009765, true,
            "The threshold lies below the noise of the recording."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop: it is set before the document opens, lasts through the
        // search, and is undone before the next case, also on continue.
        const ScopedThreshold threshold(c.threshold);
        QTemporaryDir dir;
        std::vector<float> samples = testsupport::noise(kRate / 2, c.noise, 6);
        if (c.sweeps)
            for (double onset : {0.1, 0.3})
                testsupport::addSweep(samples, kRate, onset, 0.005, 80000, 40000, 0.4f);
        const QString path = dir.filePath(QStringLiteral("night.wav"));
        apptest::writeWave(path, kRate, 1, samples);
        SoundDocController controller;
        QString error;
        SoundDocument* doc = apptest::openAndWait(controller, path, &error);
        ASSERT_NE(doc, nullptr) << error.toStdString();
        QWidget* focus = apptest::keyboardFocus(*doc->windowController());
        ASSERT_NE(focus, nullptr);

        // QSignalSpy::wait counts only signals that arrive while it waits, so this relies on the
        // search ending in a later turn of the event loop, not inside the key press.
        QSignalSpy finished(doc, &SoundDocument::findCallsFinished);
        QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(finished.wait(30000));
        // Looks the boxes up afresh on each call, so no pointer to an already closed box is used.
        const auto shownBox = [] {
            const QList<QMessageBox*> boxes = testsupport::shownWindows<QMessageBox>();
            return boxes.isEmpty() ? nullptr : boxes.first();
        };
        if (*c.text == '\0') {
            apptest::wait(100); // no message follows the search: a wait for what must not happen
            EXPECT_EQ(shownBox(), nullptr);
            continue;
        }
        // The box need not be up yet when the finished signal arrives, hence the polling.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownBox() != nullptr; }, 10000)) << "no message";
        QMessageBox* box = shownBox();
        // The focus widget read below belongs to the box only once the box is the active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(box, 10000));
        EXPECT_EQ(box->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(box->parentWidget(), static_cast<QWidget*>(doc->window()));
        // Return answers the message; the keyboard goes back to the sound window.
        QWidget* boxFocus = QApplication::focusWidget();
        ASSERT_NE(boxFocus, nullptr);
        QTest::keyClick(boxFocus, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownBox() == nullptr; }, 10000)) << "the message stays";
        // A modal widget left behind would keep blocking input to the sound window.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}
