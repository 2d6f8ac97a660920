// Calls read from the calls file while the sound has unsaved edits that moved samples: the file
// describes the sound as saved, so its calls are carried through those edits onto the sound as it
// is, a call whose samples were cut out is left out and named, and Ctrl+S then writes a calls file
// whose calls lie on the calls of the saved WAVE. The question before such a read says who changed
// the file: another program, or another window of this one.
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "app/SamplerateWindowController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/AtomicFile.h"
#include "tools/GenerateSound.h"
#include "tools/SoundEditCommands.h"
#include "tools/SoundToolSheets.h"
#include "tools/ToolActions.h"
#include "tools/core/QZPastedSound.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr int kRate = 500000;
constexpr int64_t kSamples = kRate / 2;
// Thirteen sweeps of 2 ms, 20 000 samples apart from sample 5 000; the last one ends 4 000 samples
// before the end of the recording.
constexpr int kSweeps = 13;
constexpr int64_t kSweepSamples = 1000;
int64_t onset(int k)
{
    return 5000 + 20000 * int64_t(k);
}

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

std::vector<CallMeasurements> callsOfSweeps()
{
    std::vector<CallMeasurements> calls;
    for (int k = 0; k < kSweeps; ++k)
        calls.push_back(callAt(k + 1, onset(k)));
    return calls;
}

// The calls file as the calls window leaves it after the recording was edited: call 2 deleted,
// and a call 99 at sample 15 000 (on no sweep) pasted in.
constexpr int kPastedNumber = 99;
std::vector<CallMeasurements> callsChangedElsewhere()
{
    std::vector<CallMeasurements> calls = callsOfSweeps();
    calls.erase(calls.begin() + 1);
    calls.insert(calls.begin() + 1, callAt(kPastedNumber, 15000));
    return calls;
}

std::vector<float> startSamples(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

// The recording night.wav with its calls file night.qzCalls beside it, one call on each sweep,
// open in its window.
struct SweepRecording {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("night.wav"));
    QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
    SoundDocController controller;
    QPointer<SoundDocument> doc;

    SweepRecording()
    {
        // Edit ▸ Cut and Paste, in the menus of the window opened here.
        soundtools::registerToolActions();
        soundediting::registerEditActions();
        std::vector<float> samples = testsupport::noise(kSamples, 0.003f, 17);
        for (int k = 0; k < kSweeps; ++k)
            testsupport::addSweep(samples, kRate, double(onset(k)) / kRate,
                double(kSweepSamples) / kRate, 70000, 40000, 0.5f);
        apptest::writeWave(path, kRate, 1, samples);
        apptest::writeBytes(callsPath, callsfile::encode(callsOfSweeps()));
        QString error;
        doc = apptest::openAndWait(controller, path, &error);
        EXPECT_TRUE(doc) << error.toStdString();
        if (doc)
            EXPECT_TRUE(QTest::qWaitFor([this] { return doc->callMeasures().has_value(); }, 10000));
    }
    ~SweepRecording()
    {
        if (!doc)
            return;
        doc->setEdited(false);
        doc->setCallMeasures(std::nullopt);
        apptest::closeAndWait(doc);
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QWidget* focus = apptest::keyboardFocus(*doc->window());
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        waitUntilIdle();
    }
    void waitUntilIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !doc->isWorking(); }, 30000));
    }
};

// An edit as the user makes it; `at` and `count` in samples of the sound as the edit finds it (a
// conversion of the sample rate: `count` is the new rate).
struct Edit {
    enum Kind { Cut, Paste, Generate, CutIntervals, Convert } kind;
    int64_t at = 0;
    int64_t count = 0;
};

// The 10 ms of silence the generator inserts at 500 kHz.
constexpr int64_t kGenerated = kRate / 100;

void make(SweepRecording& r, const Edit& edit)
{
    const int64_t before = r.doc->mySoundContainer()->sampleCount();
    switch (edit.kind) {
    case Edit::Cut:
        r.doc->setSelectionStart(edit.at);
        r.doc->setSelectionSize(edit.count);
        r.press(Qt::Key_X);
        break;
    case Edit::Paste: {
        QZPastedSound pasted;
        pasted.sizeSamples = edit.count;
        pasted.soundData = testsupport::noise(edit.count, 0.003f, 5);
        ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
        r.doc->setSelectionStart(std::nullopt);
        r.doc->setSelectionSize(std::nullopt);
        r.doc->setInsertMark(edit.at);
        r.press(Qt::Key_V);
        break;
    }
    case Edit::Generate: {
        r.doc->setSelectionStart(std::nullopt);
        r.doc->setSelectionSize(std::nullopt);
        r.doc->setInsertMark(edit.at);
        GenerateSound* sheet = soundtools::showGenerateSheet(r.doc->models(), 0);
        ASSERT_NE(sheet, nullptr);
        sheet->generatorTab()->setCurrentIndex(0);
        sheet->overwriteBox()->setChecked(false);
        sheet->durationWhite()->setText(QStringLiteral("0.01"));
        sheet->generateAndEndSheet();
        r.waitUntilIdle();
        break;
    }
    case Edit::CutIntervals:
        r.doc->cutIntervals();
        r.waitUntilIdle();
        break;
    case Edit::Convert: {
        // The sample-rate sheet answered with the rate and "Resample" on.
        r.doc->changeSamplerateSettings(int(edit.count));
        auto* sheet = r.doc->window()->findChild<SamplerateWindowController*>();
        ASSERT_NE(sheet, nullptr);
        QWidget* focus = apptest::keyboardFocus(*sheet);
        ASSERT_NE(focus, nullptr);
        if (!sheet->resampleButton()->isChecked())
            QTest::mouseClick(sheet->resampleButton(), Qt::LeftButton);
        QTest::keyClick(focus, Qt::Key_Return);
        r.waitUntilIdle();
        ASSERT_EQ(int64_t(r.doc->mySoundContainer()->header().samplerate), edit.count);
        break;
    }
    }
    ASSERT_NE(r.doc->mySoundContainer()->sampleCount(), before) << "the edit changed nothing";
}

// Where a sample of the saved sound lies after `edits`, worked out by hand from what each edit
// does to the samples; none when it was cut out.
std::optional<int64_t> afterEdits(int64_t sample, const std::vector<Edit>& edits)
{
    std::optional<int64_t> s = sample;
    double rate = kRate;
    const auto cut = [&s](int64_t from, int64_t to) {
        if (!s || *s < from)
            return;
        s = *s < to ? std::nullopt : std::optional<int64_t>(*s - (to - from));
    };
    for (const Edit& edit : edits) {
        switch (edit.kind) {
        case Edit::Cut:
            cut(edit.at, edit.at + edit.count);
            break;
        case Edit::Paste:
        case Edit::Generate:
            if (s && *s >= edit.at)
                *s += edit.kind == Edit::Generate ? kGenerated : edit.count;
            break;
        case Edit::CutIntervals:
            // Each sweep keeps 8 ms (4 000 samples) on either side; everything else goes, from
            // the end backwards so that the ranges still name samples of this sound.
            for (int k = kSweeps - 1; k > 0; --k)
                cut(onset(k - 1) + kSweepSamples + 4000, onset(k) - 4000);
            cut(0, onset(0) - 4000);
            break;
        case Edit::Convert:
            // The same time at the new rate.
            if (s)
                *s = std::llround(double(*s) * double(edit.count) / rate);
            rate = double(edit.count);
            break;
        }
    }
    return s;
}

// The RMS of `size` samples of `sound` from `start`.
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

} // namespace

TEST(NothingLostCallsReadThroughEdits, CallsReadAfterMovingEditsLandOnTheirSoundAndAreSavedThere)
{
    const struct {
        const char* name;
        std::vector<Edit> edits;
    } cases[] = {
        // Call 4 lies in the cut; call 13 lies past the end of the cut sound's old length.
        {"a cut over call 4", {{Edit::Cut, 48000, 20000}}},
        {"a paste between calls 5 and 6", {{Edit::Paste, 100000, 7000}}},
        {"silence generated between calls 2 and 3", {{Edit::Generate, 30000, kGenerated}}},
        // Call 99 lies in a gap that is cut away.
        {"Cut Intervals", {{Edit::CutIntervals}}},
        {"a cut, then a paste behind it", {{Edit::Cut, 48000, 20000}, {Edit::Paste, 100000, 7000}}},
        {"a conversion to 1 000 000 Hz", {{Edit::Convert, 0, 1000000}}},
        {"a cut, then a conversion to 250 000 Hz",
            {{Edit::Cut, 48000, 20000}, {Edit::Convert, 0, 250000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SweepRecording r;
        ASSERT_TRUE(r.doc);
        for (const Edit& edit : c.edits) {
            make(r, edit);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        ASSERT_TRUE(r.doc->isEdited());

        // The calls window saves the changed calls; the sound window reads them (Read).
        const std::vector<CallMeasurements> changed = callsChangedElsewhere();
        std::vector<float> expected;
        QStringList cutOut;
        for (const CallMeasurements& call : changed) {
            const auto s = afterEdits(int64_t(call.value(CallValue::Startsample)), c.edits);
            if (s)
                expected.push_back(float(*s));
            else
                cutOut << QStringLiteral("call %1, starting at %2 ms")
                              .arg(call.callNumber)
                              .arg(double(call.value(CallValue::Start)), 0, 'f', 1);
        }
        QSignalSpy reloaded(r.doc, &SoundDocument::callsFileReloaded);
        apptest::Answers answers({QMessageBox::Yes, QMessageBox::Ok});
        ASSERT_TRUE(callsfile::write(r.callsPath, changed));
        ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(20000));
        ASSERT_TRUE(r.doc->callMeasures());
        EXPECT_EQ(startSamples(*r.doc->callMeasures()), expected);
        // What was left out is named, and nothing else is.
        if (cutOut.isEmpty()) {
            apptest::wait(200); // a wait for a message that must not come
            EXPECT_EQ(answers.asked.size(), 1)
                << answers.asked.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&answers] { return answers.asked.size() >= 2; }, 10000));
            EXPECT_EQ(answers.asked.value(1),
                QStringLiteral("1 call of the calls file “night.qzCalls” lay in a part of the "
                               "sound that was cut out since it was saved, and was left out."));
            EXPECT_EQ(answers.details.value(1), cutOut.join(QLatin1Char('\n')));
        }
        answers.timer.stop();

        // Ctrl+S writes the sound and the calls that lie on it.
        r.press(Qt::Key_S);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.doc->isEdited(); }, 30000));
        const auto written = callsfile::read(r.callsPath);
        ASSERT_TRUE(written);
        EXPECT_EQ(startSamples(written->calls), expected);
        const SoundContainer saved = apptest::reopened(r.path);
        for (const CallMeasurements& call : written->calls) {
            if (call.callNumber == kPastedNumber)
                continue;
            EXPECT_GT(rmsAt(saved, int64_t(call.value(CallValue::Startsample)), kSweepSamples), 0.2)
                << "call " << call.callNumber << " lies on no call of the saved WAVE";
        }
    }
}

TEST(NothingLostCallsReadThroughEdits, TheQuestionSaysWhoChangedTheCallsFile)
{
    const struct {
        const char* name;
        bool byCallsWindow; // this program's calls window, or another program
        const char* question;
    } cases[] = {
        {"the calls window of this program", true,
            "The calls file “night.qzCalls” was changed in another window. Do you want to read "
            "it?"},
        {"another program", false,
            "The calls file “night.qzCalls” was changed by another program. Do you want to read "
            "it?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SweepRecording r;
        ASSERT_TRUE(r.doc);
        make(r, {Edit::Cut, 48000, 20000});
        apptest::Answers answers({QMessageBox::No});
        if (c.byCallsWindow) {
            // File ▸ Open… of the calls file: a call deleted there, then Ctrl+S.
            QString error;
            QPointer<QZCallsDocument> calls = r.controller.openCallsDocument(r.callsPath, &error);
            ASSERT_TRUE(calls) << error.toStdString();
            auto* window = calls->windowController();
            ASSERT_NE(window, nullptr);
            QTableView* table = window->callTable();
            table->selectRow(1);
            QWidget* focus = apptest::keyboardFocus(*calls->window());
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Delete);
            ASSERT_EQ(calls->callMeasures().size(), size_t(kSweeps - 1));
            QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor([&calls] { return !calls->isEdited(); }, 10000));
            calls->close();
        } else {
            std::vector<CallMeasurements> fewer = callsOfSweeps();
            fewer.erase(fewer.begin() + 1);
            ASSERT_TRUE(atomicfile::write(r.callsPath, callsfile::encode(fewer)));
        }
        ASSERT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 20000));
        EXPECT_EQ(answers.asked.value(0), QString::fromUtf8(c.question));
        answers.timer.stop();
    }
}

TEST(
    NothingLostCallsReadThroughEdits, ACallsFileChangedDuringAnEditIsReadAfterItAndCarriedThroughIt)
{
    SweepRecording r;
    ASSERT_TRUE(r.doc);
    r.doc->setBackgroundEditMinimum(0);
    // An edit that cuts the first 20 000 samples (and call 1 with them) as Edit ▸ Cut does, held
    // at the gate while another program changes the calls file.
    atwork::Gate gate;
    r.doc->prepareSoundEdit(QStringLiteral("Cutting sound ..."), [&r, state = gate.state()]() {
        std::vector<CallMeasurements> calls = *r.doc->callMeasures();
        return [state, calls](SoundContainer& sound,
                   const DocumentJobs::CancelFlag&) mutable -> SoundDocument::EditApply {
            ++state->waiting;
            state->opened.wait();
            if (!sound.cut(0, 20000))
                return {};
            std::erase_if(calls,
                [](const CallMeasurements& c) { return c.value(CallValue::Startsample) < 20000; });
            for (CallMeasurements& call : calls)
                call.set(CallValue::Startsample, call.value(CallValue::Startsample) - 20000);
            return [calls](SoundDocument& document, SoundContainer edited) {
                document.replaceSound(std::move(edited));
                callshift::SampleMoves moves;
                moves.removed(0, 20000);
                document.noteSamplesMoved(moves);
                document.setCallMeasures(calls);
            };
        };
    });
    ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.holds(); }, 10000));
    // Another program deletes call 2.
    std::vector<CallMeasurements> fewer = callsOfSweeps();
    fewer.erase(fewer.begin() + 1);
    apptest::Answers answers({QMessageBox::Yes, QMessageBox::Ok});
    ASSERT_TRUE(atomicfile::write(r.callsPath, callsfile::encode(fewer)));
    apptest::wait(500); // the change is noticed while the edit is held
    gate.open();
    r.waitUntilIdle();
    ASSERT_TRUE(QTest::qWaitFor(
        [&r, &fewer] { return r.doc->callMeasures()->size() == fewer.size() - 1; }, 10000));
    std::vector<float> expected;
    for (const CallMeasurements& call : fewer)
        if (const auto s
            = afterEdits(int64_t(call.value(CallValue::Startsample)), {{Edit::Cut, 0, 20000}}))
            expected.push_back(float(*s));
    EXPECT_EQ(startSamples(*r.doc->callMeasures()), expected);
}
