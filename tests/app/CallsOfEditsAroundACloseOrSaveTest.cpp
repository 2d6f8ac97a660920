// The calls of a recording edited around a save or a close: a cut that waited behind the write of
// the sound moves the calls of the sound as written, and a close that does not end leaves the calls
// on the edited sound. The calls file is read back by its own reader.
#include "AnsweringUser.h"
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "tools/SoundEditCommands.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr int kRate = 250000;

using apptest::focusOf;
using apptest::joined;

std::vector<float> startsOf(const std::optional<std::vector<CallMeasurements>>& calls)
{
    std::vector<float> starts;
    if (calls)
        for (const CallMeasurements& call : *calls)
            starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

std::vector<float> startsIn(const QString& callsPath)
{
    const auto read = callsfile::read(callsPath);
    return read ? startsOf(read->calls) : std::vector<float> {-1.0f};
}

// The recording (20 000 samples) with calls at 2 000, 8 000 and 14 000 beside it, open.
struct Night {
    apptest::NightRecording r {kRate, 0.01f,
        callsfile::encode({apptest::makeCall(1, 2000), apptest::makeCall(2, 8000),
            apptest::makeCall(3, 14000)})};
    QPointer<SoundDocument> doc;
    Night()
    {
        soundediting::registerEditActions();
        r.open();
        doc = r.doc;
    }
    ~Night()
    {
        if (doc) {
            doc->setEdited(false);
            doc->setCallMeasures(std::nullopt);
            apptest::closeAndWait(r.doc);
        }
    }
    // Ctrl+X on 2 000 samples at `at`; true once the window shows the cut sound.
    bool cut(int64_t at)
    {
        const int64_t before = doc->mySoundContainer()->sampleCount();
        doc->setSelectionStart(at);
        doc->setSelectionSize(2000);
        QTest::keyClick(focusOf(doc->window()), Qt::Key_X, Qt::ControlModifier);
        return QTest::qWaitFor(
            [&] {
                return !doc->isWorking()
                    && doc->mySoundContainer()->sampleCount() == before - 2000;
            },
            20000);
    }
    bool idle()
    {
        return QTest::qWaitFor(
            [&] {
                return !doc
                    || (!doc->isWorking() && !doc->companionFiles().isWritingCalls()
                        && testsupport::shownWindows<QDialog>().isEmpty());
            },
            30000);
    }
};

} // namespace

TEST(EditQueuedBehindASave, MovesTheCallsOfTheSoundAsWritten)
{
    const struct {
        const char* name;
        bool saveAs; // Save As "saved1.wav", else Ctrl+S
    } cases[] = {{"Ctrl+S", false}, {"Save As", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Night n;
        ASSERT_TRUE(n.doc);
        ASSERT_TRUE(n.cut(4000)); // calls at 2 000, 6 000 and 12 000
        apptest::ScopedSoundOperations restored;
        atwork::Gate gate;
        SoundOperations::Writer write = soundOperations().write;
        soundOperations().write = [state = gate.state(), write](const SoundContainer& sound,
                                      const QString& path, FileTypes type,
                                      std::optional<double> rate, QString* error,
                                      const QString& metadataFrom,
                                      const std::atomic<bool>* cancel) {
            ++state->waiting;
            state->opened.wait();
            return write ? write(sound, path, type, rate, error, metadataFrom, cancel)
                         : sound.write(path, type, rate, error, metadataFrom, cancel);
        };
        // While the sound is written, a Cut asked of the document waits its turn behind the
        // write; then the write goes on.
        QTimer cutWhileWritten;
        QObject::connect(&cutWhileWritten, &QTimer::timeout, &cutWhileWritten, [&] {
            if (!gate.holds())
                return;
            cutWhileWritten.stop();
            n.doc->setSelectionStart(9000);
            n.doc->setSelectionSize(2000);
            soundediting::cutSound(*n.doc);
            gate.open();
        });
        cutWhileWritten.start(10);
        QString saved = n.r.path;
        if (c.saveAs) {
            saved = QFileInfo(n.r.path).dir().filePath(QStringLiteral("saved1.wav"));
            ASSERT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
                QStringLiteral("the Save As dialog"),
                [&] { n.r.trigger(MainMenu::Command::SaveAs); },
                [&saved](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, saved); }));
        } else {
            QTest::keyClick(focusOf(n.doc->window()), Qt::Key_S, Qt::ControlModifier);
        }
        ASSERT_TRUE(n.idle());
        ASSERT_EQ(n.doc->mySoundContainer()->sampleCount(), 16000);
        ASSERT_EQ(apptest::reopened(saved).sampleCount(), 18000);
        const QString savedCalls = QFileInfo(saved).dir().filePath(
            QFileInfo(saved).completeBaseName() + QStringLiteral(".qzCalls"));
        // Ctrl+S wrote the calls of the sound as written beside it.
        if (!c.saveAs)
            EXPECT_EQ(startsIn(savedCalls), (std::vector<float> {2000, 6000, 12000}));
        // "Don't Save" puts the calls back onto the sound on disk, where they are saved.
        apptest::User user;
        user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
            if (box.text().startsWith(QLatin1String("Do you want to save the changes")))
                return QMessageBox::Discard;
            if (box.text().startsWith(QLatin1String("Do you want to save the calls")))
                return QMessageBox::Save;
            return QMessageBox::Ok;
        };
        QTest::keyClick(focusOf(n.doc->window()), Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !n.doc; }, 30000)) << joined(user.asked);
        EXPECT_EQ(startsIn(savedCalls), (std::vector<float> {2000, 6000, 12000}))
            << joined(user.asked);
    }
}

TEST(CloseThatDoesNotEnd, LeavesTheCallsOnTheEditedSound)
{
    Night n;
    ASSERT_TRUE(n.doc);
    QTest::keyClick(focusOf(n.doc->window()), Qt::Key_Tab);
    QTest::keyClick(focusOf(n.doc->window()), Qt::Key_Delete);
    ASSERT_TRUE(n.cut(4000));
    ASSERT_EQ(startsOf(n.doc->callMeasures()), (std::vector<float> {6000, 12000}));
    // "Don't Save" for the sound, then Cancel to the calls' question: the window stays.
    apptest::User user;
    user.answer = [](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        if (box.text().startsWith(QLatin1String("Do you want to save the changes")))
            return QMessageBox::Discard;
        return QMessageBox::Cancel;
    };
    QTest::keyClick(focusOf(n.doc->window()), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(user.waitAsked(QStringLiteral(
        "Do you want to save the calls of the document “night.wav”?")))
        << joined(user.asked);
    ASSERT_TRUE(n.idle());
    ASSERT_TRUE(n.doc);
    EXPECT_EQ(startsOf(n.doc->callMeasures()), (std::vector<float> {6000, 12000}));
    // Saved now, the sound and its calls agree on disk.
    QTest::keyClick(focusOf(n.doc->window()), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(n.idle()) << joined(user.asked);
    QTest::keyClick(focusOf(n.doc->window()), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !n.doc; }, 30000)) << joined(user.asked);
    EXPECT_EQ(apptest::reopened(n.r.path).sampleCount(), 18000);
    EXPECT_EQ(startsIn(n.r.callsPath), (std::vector<float> {6000, 12000})) << joined(user.asked);
}
