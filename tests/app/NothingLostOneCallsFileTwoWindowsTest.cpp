// One calls file open in two windows: the recording's window (the calls beside the sound) and a
// calls window of its own, as `sonvexa night.wav night.qzCalls` opens them. A window whose file
// another window changed knows it: without changes of its own it reads the file again, with them
// it asks first, and its save asks before it replaces the newer file. No call on disk ever lies
// off its sound, and Quit asks whenever changes would be lost.
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/SettingsStore.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr int kRate = 250000;
constexpr int64_t kSamples = kRate; // 1 s
// Nine sweeps of 2 ms, 100 ms apart from 50 ms on, each with its call in the calls file.
constexpr int kSweeps = 9;
constexpr int64_t kSweepSamples = 500;
constexpr int64_t onset(int k)
{
    return 12500 + 25000 * int64_t(k);
}
// The cut: 200 ms from 240 ms, over the sweeps at 250 and 350 ms.
constexpr int64_t kCutAt = 60000;
constexpr int64_t kCutSize = 50000;

CallMeasurements callAt(int number, int64_t startSample)
{
    const float ms = float(double(startSample) * 1000.0 / kRate);
    CallMeasurements::Values v {{QStringLiteral("Startsample"), float(startSample)},
        {QStringLiteral("Sizesample"), float(kSweepSamples)}, {QStringLiteral("Start"), ms},
        {QStringLiteral("Size"), 2.0f}, {QStringLiteral("SFreq"), 70.0f},
        {QStringLiteral("EFreq"), 40.0f}, {QStringLiteral("Time1"), 1.0f},
        {QStringLiteral("Freq1"), 55.0f}};
    return CallMeasurements(v, number, QString(), 0.0f, 0.0f, std::nullopt);
}

// Where the call of sweep `k` of the saved recording lies in a sound from which the cut was
// taken (`cut`), worked out by hand; none when the cut took it.
std::optional<int64_t> startOf(int k, bool cut)
{
    const int64_t s = onset(k);
    if (!cut || s < kCutAt)
        return s;
    if (s < kCutAt + kCutSize)
        return std::nullopt;
    return s - kCutSize;
}

// The starts of the calls of the sweeps `kept` after the cut (or not).
std::vector<float> expectedStarts(const std::vector<int>& kept, bool cut)
{
    std::vector<float> starts;
    for (int k : kept)
        if (const auto s = startOf(k, cut))
            starts.push_back(float(*s));
    return starts;
}

std::vector<int> sweepsBut(int left)
{
    std::vector<int> kept;
    for (int k = 0; k < kSweeps; ++k)
        if (k != left)
            kept.push_back(k);
    return kept;
}

std::vector<float> startSamples(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

double rmsAt(const SoundContainer& sound, int64_t start, int64_t size)
{
    const std::span<const float> samples = sound.channel(0);
    if (start < 0 || start + size > int64_t(samples.size()))
        return 0;
    double sum = 0;
    for (int64_t i = start; i < start + size; ++i)
        sum += double(samples[size_t(i)]) * samples[size_t(i)];
    return std::sqrt(sum / double(size));
}

// The program started with night.wav and night.qzCalls: the recording in its window, its calls
// file beside it and in a calls window of its own.
struct TwoWindows {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("night.wav"));
    QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
    AppDelegate delegate {SettingsStore::standard()};
    QPointer<SoundDocument> sound;
    QPointer<QZCallsDocument> calls;

    TwoWindows()
    {
        // Edit ▸ Cut in the recording's window.
        soundtools::registerToolActions();
        soundediting::registerEditActions();
        std::vector<float> samples = testsupport::noise(kSamples, 0.003f, 23);
        std::vector<CallMeasurements> list;
        for (int k = 0; k < kSweeps; ++k) {
            testsupport::addSweep(samples, kRate, double(onset(k)) / kRate,
                double(kSweepSamples) / kRate, 70000, 40000, 0.5f);
            list.push_back(callAt(k + 1, onset(k)));
        }
        apptest::writeWave(path, kRate, 1, samples);
        apptest::writeBytes(callsPath, callsfile::encode(list));
        delegate.applicationDidFinishLaunching({path, callsPath});
        SoundDocController* controller = delegate.docController();
        EXPECT_EQ(controller->documents().size(), 1);
        if (controller->documents().size() != 1)
            return;
        sound = controller->documents().first();
        apptest::waitForLoad(*sound);
        apptest::waitForStrips(*sound);
        EXPECT_TRUE(QTest::qWaitFor([this] { return sound->callMeasures().has_value(); }, 10000));
        // Already open: the open brings its window forward.
        QString error;
        calls = controller->openCallsDocument(callsPath, &error);
        EXPECT_TRUE(calls) << error.toStdString();
        if (calls)
            EXPECT_EQ(int(calls->callMeasures().size()), kSweeps);
    }
    ~TwoWindows()
    {
        for (DocumentBase* doc : std::initializer_list<DocumentBase*> {sound, calls})
            if (doc) {
                doc->setEdited(false);
                doc->close();
            }
        if (sound)
            sound->setCallMeasures(std::nullopt);
        testsupport::processQueued();
    }

    void pressInSound(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWidget* focus = apptest::keyboardFocus(*sound->window());
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !sound->isWorking(); }, 30000));
    }
    // Selects the cut's range and cuts it, as Ctrl+X does.
    void cutInSound()
    {
        sound->setSelectionStart(kCutAt);
        sound->setSelectionSize(kCutSize);
        pressInSound(Qt::Key_X);
        EXPECT_EQ(sound->mySoundContainer()->sampleCount(), kSamples - kCutSize);
    }
    // Ctrl+S in the recording's window: the sound and the calls beside it.
    void saveSound()
    {
        pressInSound(Qt::Key_S);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !sound->isEdited(); }, 30000));
    }
    QTableView* callTable() const { return calls->windowController()->callTable(); }
    void pressInCalls(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWidget* focus = apptest::keyboardFocus(*calls->window());
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        testsupport::processQueued();
    }
    // The row of the call that starts at `start` clicked in the calls window, then Delete.
    void deleteInCalls(int64_t start)
    {
        const std::vector<float> starts = startSamples(calls->callMeasures());
        const auto at = std::find(starts.begin(), starts.end(), float(start));
        ASSERT_NE(at, starts.end());
        ASSERT_NE(apptest::keyboardFocus(*calls->window()), nullptr);
        QTableView* table = callTable();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
            table->visualRect(calls->model()->index(int(at - starts.begin()), 0)).center());
        pressInCalls(Qt::Key_Delete, {});
        ASSERT_EQ(calls->callMeasures().size(), starts.size() - 1);
    }
    int callRows() const { return callTable()->model()->rowCount(); }

    // Every call of the calls file lies on a sweep of the WAVE beside it; its starts are `starts`.
    void expectFileOnItsSound(const std::vector<float>& starts) const
    {
        const auto written = callsfile::read(callsPath);
        ASSERT_TRUE(written);
        EXPECT_EQ(startSamples(written->calls), starts);
        const SoundContainer saved = apptest::reopened(path);
        for (const CallMeasurements& call : written->calls)
            EXPECT_GT(rmsAt(saved, int64_t(call.value(CallValue::Startsample)), kSweepSamples), 0.2)
                << "call " << call.callNumber << " lies on no sweep of the saved WAVE";
    }
    // Ctrl+Q in the recording's window ends the program without a question.
    void quitWithoutAQuestion()
    {
        testsupport::MessageBoxAnswers answers({QMessageBox::Cancel});
        const int status = testsupport::runApplication([this] { pressInSound(Qt::Key_Q); });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();
        EXPECT_FALSE(delegate.docController()->hasOpenDocuments());
    }
};

const QString kChangedInAnotherWindow = QStringLiteral(
    "The calls file “night.qzCalls” was changed in another window. Do you want to read it?");

} // namespace

TEST(NothingLostOneCallsFileTwoWindows, TheCallsWindowTakesASavedCutBeforeItsOwnSave)
{
    TwoWindows w;
    ASSERT_TRUE(w.sound && w.calls);
    testsupport::MessageBoxAnswers answers({QMessageBox::Cancel});

    w.cutInSound();
    w.saveSound();
    const std::vector<int> all = sweepsBut(-1);
    w.expectFileOnItsSound(expectedStarts(all, true));

    // The calls window, with no changes of its own, shows the calls of the cut sound.
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.callRows() == kSweeps - 2; }, 10000));
    EXPECT_EQ(startSamples(w.calls->callMeasures()), expectedStarts(all, true));
    EXPECT_FALSE(w.calls->isEdited());

    // A call deleted and saved there: the recording's window, whose calls were saved, takes them.
    w.deleteInCalls(*startOf(5, true));
    QSignalSpy reloaded(w.sound, &SoundDocument::callsFileReloaded);
    w.pressInCalls(Qt::Key_S);
    EXPECT_FALSE(w.calls->isEdited());
    ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(10000));
    const std::vector<float> expected = expectedStarts(sweepsBut(5), true);
    w.expectFileOnItsSound(expected);
    ASSERT_TRUE(w.sound->callMeasures());
    EXPECT_EQ(startSamples(*w.sound->callMeasures()), expected);
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();
    answers.timer.stop();

    w.quitWithoutAQuestion();
}

TEST(NothingLostOneCallsFileTwoWindows, ADeleteSavedInTheCallsWindowIsCarriedThroughTheUnsavedCut)
{
    TwoWindows w;
    ASSERT_TRUE(w.sound && w.calls);
    w.cutInSound();
    ASSERT_TRUE(w.sound->isEdited());

    // The calls window saves the calls file of the saved sound; the recording's window, whose
    // calls the cut moved and which are not saved, asks before it reads it (Read), and names the
    // calls of the file that lay in the cut.
    testsupport::MessageBoxAnswers answers({QMessageBox::Yes, QMessageBox::Ok});
    w.deleteInCalls(onset(0));
    QSignalSpy reloaded(w.sound, &SoundDocument::callsFileReloaded);
    w.pressInCalls(Qt::Key_S);
    EXPECT_FALSE(w.calls->isEdited());
    ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&answers] { return answers.asked.size() >= 2; }, 10000));
    EXPECT_EQ(answers.asked.value(0), kChangedInAnotherWindow);
    EXPECT_TRUE(answers.asked.value(1).startsWith(QStringLiteral("2 calls of the calls file")))
        << answers.asked.value(1).toStdString();
    const std::vector<float> expected = expectedStarts(sweepsBut(0), true);
    ASSERT_TRUE(w.sound->callMeasures());
    EXPECT_EQ(startSamples(*w.sound->callMeasures()), expected);

    // Ctrl+S in the recording's window: the sound and its calls; the calls window reads them.
    w.saveSound();
    w.expectFileOnItsSound(expected);
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.callRows() == kSweeps - 3; }, 10000));
    EXPECT_EQ(startSamples(w.calls->callMeasures()), expected);
    EXPECT_FALSE(w.calls->isEdited());
    EXPECT_EQ(answers.asked.size(), 2) << answers.asked.join(u'|').toStdString();
    answers.timer.stop();

    w.quitWithoutAQuestion();
}

TEST(NothingLostOneCallsFileTwoWindows, ACutSavedWhileTheCallsWindowHasChangesIsAskedAbout)
{
    const std::vector<int> all = sweepsBut(-1);
    const struct {
        const char* name;
        bool read; // the answer to the calls window's question
    } cases[] = {
        {"Read", true},
        {"Keep These Calls", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoWindows w;
        ASSERT_TRUE(w.sound && w.calls);
        w.deleteInCalls(onset(7));
        ASSERT_TRUE(w.calls->isEdited());

        testsupport::MessageBoxAnswers answers(
            {c.read ? QMessageBox::Yes : QMessageBox::No, QMessageBox::Cancel});
        w.cutInSound();
        w.saveSound();
        w.expectFileOnItsSound(expectedStarts(all, true));
        const QByteArray savedWithTheSound = apptest::readBytes(w.callsPath);
        ASSERT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000));
        EXPECT_EQ(answers.asked.value(0), kChangedInAnotherWindow);
        testsupport::processQueued();

        if (c.read) {
            // The calls window shows the calls of the cut sound; there is nothing left to lose.
            EXPECT_TRUE(QTest::qWaitFor([&w] { return w.callRows() == kSweeps - 2; }, 10000));
            EXPECT_EQ(startSamples(w.calls->callMeasures()), expectedStarts(all, true));
            EXPECT_FALSE(w.calls->isEdited());
            EXPECT_EQ(answers.asked.size(), 1) << answers.asked.join(u'|').toStdString();
            answers.timer.stop();
            w.quitWithoutAQuestion();
            EXPECT_EQ(apptest::readBytes(w.callsPath), savedWithTheSound);
            continue;
        }

        // Kept: Ctrl+S asks before it replaces the newer file (Cancel), and Ctrl+Q asks about the
        // changes (Cancel).
        EXPECT_EQ(startSamples(w.calls->callMeasures()), expectedStarts(sweepsBut(7), false));
        EXPECT_TRUE(w.calls->isEdited());
        w.pressInCalls(Qt::Key_S);
        ASSERT_TRUE(QTest::qWaitFor([&answers] { return answers.asked.size() >= 2; }, 10000));
        EXPECT_EQ(answers.asked.value(1),
            QStringLiteral("The calls file “night.qzCalls” was changed in another window since "
                           "this window read it. Do you want to replace it with the calls of this "
                           "document?"));
        EXPECT_TRUE(w.calls->isEdited());
        EXPECT_EQ(apptest::readBytes(w.callsPath), savedWithTheSound);
        w.expectFileOnItsSound(expectedStarts(all, true));

        w.pressInCalls(Qt::Key_Q);
        ASSERT_TRUE(QTest::qWaitFor([&answers] { return answers.asked.size() >= 3; }, 10000));
        EXPECT_EQ(answers.asked.value(2),
            QStringLiteral(
                "Do you want to save the changes made to the document “night.qzCalls”?"));
        EXPECT_FALSE(w.delegate.isQuitting());
        ASSERT_TRUE(w.calls);
        EXPECT_TRUE(w.calls->isEdited());
        EXPECT_EQ(apptest::readBytes(w.callsPath), savedWithTheSound);
        answers.timer.stop();
    }
}
