// Calls after edits that move them: Revert to Saved puts back calls that lie on the saved sound,
// quitting after such an edit leaves a calls file that lies on the WAVE beside it whatever is
// answered, and a call keeps its "Start" (its time in the recording as made) through a paste, a cut
// and Cut Intervals while its "Startsample" follows its sound.
#include "DocumentAtWorkSupport.h"

#include "ChildWindowKinds.h"
#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "tools/GenerateSound.h"
#include "tools/SoundEditCommands.h"
#include "tools/SoundToolSheets.h"
#include "tools/core/QZPastedSound.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <map>
#include <optional>

using namespace atwork;

namespace {

// The sweeps in their window, opened as the program opens a file, their calls found and saved.
struct Sweeps {
    QTemporaryDir dir;
    QString path;
    QString callsPath;
    std::optional<AppDelegate> delegate;
    QPointer<SoundDocument> doc;

    Sweeps()
    {
        childtest::registerAllCommands();
        SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
        path = dir.filePath(QStringLiteral("night.wav"));
        apptest::writeWave(path, kRate, 1, sweeps());
        callsPath = CompanionFilePresenter::companionPath(path, QLatin1String(callsfile::kExtension));
        delegate.emplace(SettingsStore::standard());
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching({path});
        EXPECT_EQ(delegate->docController()->documents().size(), 1);
        if (delegate->docController()->documents().isEmpty())
            return;
        doc = delegate->docController()->documents().first();
        apptest::waitForLoad(*doc);
        QSignalSpy found(doc.data(), &SoundDocument::findCallsFinished);
        doc->findCalls();
        EXPECT_TRUE(found.wait(60000));
        EXPECT_TRUE(doc->callMeasures() && int(doc->callMeasures()->size()) == kSweeps);
        EXPECT_TRUE(doc->saveqzCalls());
        EXPECT_FALSE(doc->hasUnsavedCalls());
    }
    ~Sweeps()
    {
        if (doc) {
            doc->setEdited(false);
            apptest::Answers discard({QMessageBox::Discard});
            apptest::closeAndWait(doc);
        }
    }
    QAction* menuItem(MainMenu::Command c) const
    {
        MainMenu* menu = doc->windowController()->mainMenu();
        menu->validate();
        return menu->action(c);
    }
    // 10 ms of a sine inserted at 0.05 s, before the first sweep ends: every call moves.
    void insertSine()
    {
        doc->setSelectionStart(std::nullopt);
        doc->setSelectionSize(std::nullopt);
        doc->setInsertMark(25000);
        GenerateSound* sheet = soundtools::showGenerateSheet(doc->models(), 2);
        ASSERT_NE(sheet, nullptr);
        sheet->durationWhite()->setText(QStringLiteral("0.01"));
        sheet->generateAndEndSheet();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isEditingSound(); }, 30000));
    }
    // A cut of 0.12 … 0.2 s, which takes the second sweep and moves the later ones.
    void cut()
    {
        doc->setSelectedCall(std::nullopt);
        doc->setSelectionStart(60000);
        doc->setSelectionSize(40000);
        soundediting::cutSound(*doc);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc->isEditingSound(); }, 30000));
    }
    void expectCallsOnTheirSound(const char* when) const
    {
        SCOPED_TRACE(when);
        ASSERT_TRUE(doc && doc->callMeasures());
        EXPECT_EQ(callsOffTheirSound(*doc->callMeasures(), *doc->mySoundContainer()), "");
    }
    // The calls file on disk lies on the WAVE on disk.
    void expectFilesAgree() const
    {
        const auto stored = callsfile::read(callsPath);
        ASSERT_TRUE(stored);
        std::vector<CallMeasurements> calls(stored->calls.begin(), stored->calls.end());
        EXPECT_EQ(callsOffTheirSound(calls, apptest::reopened(path)), "")
            << "the calls file and the WAVE disagree";
    }
};

} // namespace

TEST(DocumentAtWorkRevert, EveryCallLiesOnTheSavedSoundAfterwards)
{
    const struct {
        const char* name;
        bool saveCallsAfterEdit;
    } cases[] = {
        {"Save Calls asked for after the edit moved them, the sound not saved", true},
        {"calls moved and not saved", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sweeps s;
        ASSERT_TRUE(s.doc);
        s.insertSine();
        s.expectCallsOnTheirSound("after the sine");
        if (c.saveCallsAfterEdit) {
            // Whatever is asked is answered no: the sound stays unsaved.
            apptest::Answers answers({QMessageBox::Cancel});
            s.menuItem(MainMenu::Command::SaveCalls)->trigger();
            apptest::processQueued();
            s.expectFilesAgree();
        }
        QAction* revert = s.menuItem(MainMenu::Command::Revert);
        ASSERT_TRUE(revert->isEnabled());
        {
            apptest::Answers answers({QMessageBox::Discard});
            revert->trigger();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return s.doc && !s.doc->isEdited() && !s.doc->isEditingSound(); }, 30000));
            // The calls file read after the revert is work of the document too.
            ASSERT_TRUE(QTest::qWaitFor([&] { return s.doc && !s.doc->isWorking(); }, 30000));
            apptest::processQueued();
        }
        EXPECT_EQ(s.doc->mySoundContainer()->sampleCount(), kSamples);
        s.expectCallsOnTheirSound("after the revert");
        // Cut Intervals then keeps every call's own sound.
        s.doc->cutIntervals();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.doc->isEditingSound(); }, 30000));
        s.expectCallsOnTheirSound("after Cut Intervals");
    }
}

TEST(DocumentAtWorkQuit, TheCallsFileLiesOnTheWaveWhateverIsAnsweredAfterACut)
{
    constexpr int kNeverEnded = 99;
    const struct {
        const char* name;
        QList<QMessageBox::StandardButton> answers;
    } cases[] = {
        {"sound discarded, calls saved", {QMessageBox::Discard, QMessageBox::Save}},
        {"both saved", {QMessageBox::Save, QMessageBox::Save}},
        {"both discarded", {QMessageBox::Discard, QMessageBox::Discard}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sweeps s;
        ASSERT_TRUE(s.doc);
        s.cut();
        s.expectCallsOnTheirSound("after the cut");
        ASSERT_TRUE(s.doc->hasUnsavedCalls());
        QWidget* focus = apptest::keyboardFocus(*s.doc->window());
        ASSERT_NE(focus, nullptr);
        apptest::Answers answers(c.answers);
        QPointer<QWidget> target(focus);
        QTimer::singleShot(0, qApp, [target] {
            if (target)
                QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kNeverEnded); });
        watchdog.start(30000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(s.doc) << "the document closed";
        SCOPED_TRACE(answers.asked.join(QStringLiteral(" | ")).toStdString());
        s.expectFilesAgree();
    }
}

TEST(DocumentAtWorkStart, StartKeepsTheRecordingsTimeWhileStartsampleFollowsTheSound)
{
    Sweeps s;
    ASSERT_TRUE(s.doc);
    std::map<int, float> times;
    for (const CallMeasurements& call : *s.doc->callMeasures())
        times[call.callNumber] = call.value(CallValue::Start);
    const auto expectTimesKept = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const CallMeasurements& call : *s.doc->callMeasures()) {
            ASSERT_TRUE(times.count(call.callNumber));
            EXPECT_EQ(call.value(CallValue::Start), times.at(call.callNumber))
                << "call " << call.callNumber;
        }
    };
    // 5 ms of quiet noise pasted at 0.12 s moves the later calls by 2 500 samples.
    QZPastedSound pasted;
    pasted.sizeSamples = 2500;
    pasted.soundData = testsupport::noise(2500, 0.002f, 3);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
    s.doc->setSelectionStart(std::nullopt);
    s.doc->setSelectionSize(std::nullopt);
    s.doc->setInsertMark(60000);
    soundediting::paste(*s.doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.doc->isEditingSound(); }, 30000));
    s.expectCallsOnTheirSound("after the paste");
    expectTimesKept("after the paste");

    // 40 ms cut between the second and the third sweep move the later calls back.
    s.doc->setSelectedCall(std::nullopt);
    s.doc->setSelectionStart(int64_t((onset(1) + 0.02) * kRate) + 2500);
    s.doc->setSelectionSize(40 * kMsSamples);
    soundediting::cutSound(*s.doc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.doc->isEditingSound(); }, 30000));
    ASSERT_EQ(s.doc->mySoundContainer()->sampleCount(), kSamples + 2500 - 40 * kMsSamples);
    ASSERT_EQ(int(s.doc->callMeasures()->size()), kSweeps);
    s.expectCallsOnTheirSound("after the cut");
    expectTimesKept("after the cut");

    s.doc->cutIntervals();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.doc->isEditingSound(); }, 30000));
    ASSERT_LT(s.doc->mySoundContainer()->sampleCount(), kSamples);
    s.expectCallsOnTheirSound("after Cut Intervals");
    expectTimesKept("after Cut Intervals");

    // The calls file written now (with the sound, when asked) keeps the times and places the
    // calls on the cut sound.
    apptest::Answers saveBoth({QMessageBox::Save});
    ASSERT_TRUE(s.doc->saveqzCalls());
    EXPECT_FALSE(s.doc->hasUnsavedCalls());
    const auto stored = callsfile::read(s.callsPath);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->calls.size(), times.size());
    for (const CallMeasurements& call : stored->calls)
        EXPECT_EQ(call.value(CallValue::Start), times.at(call.callNumber));
    s.expectFilesAgree();
}
