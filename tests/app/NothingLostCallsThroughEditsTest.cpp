// Calls stay on their own sound through edits that insert or remove samples: a recording of known
// sweeps is searched, one call is replaced by a call added by hand, the calls are saved, and then
// sequences of inserts (call generator, tone generator, paste), cuts and level changes run on it.
// After every step each call's stored range still holds the sweep it held (which the call finder
// found there at first), its marks agree with its samples, its time in ms stays its time in the
// recording as it was made, the calls file written then says the same, and Cut Intervals Between
// Calls keeps every sweep whole.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "calls/CallFinderDelegate.h"
#include "calls/CallFinderParameters.h"
#include "calls/CallsFile.h"
#include "calls/QZCallFinder.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "tools/AddCallCommand.h"
#include "tools/AmplifyController.h"
#include "tools/CallGeneratorCommand.h"
#include "tools/GenerateSound.h"
#include "tools/QZAddCall.h"
#include "tools/QZAddCallView.h"
#include "tools/QZCallGenerator.h"
#include "tools/QZCallGeneratorView.h"
#include "tools/SoundEditCommands.h"
#include "tools/SoundToolSheets.h"
#include "tools/ToolActions.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr int kRate = 500000;
constexpr int64_t kMsSamples = kRate / 1000;
// Nine sweeps of 4 ms, 80 → 40 kHz, 100 ms apart from 50 ms on, in 1 s of noise.
constexpr int kSweeps = 9;
double onset(int k)
{
    return 0.05 + 0.1 * k;
}

std::vector<float> recordingOfSweeps()
{
    std::vector<float> samples = testsupport::noise(kRate, 0.003f, 23);
    for (int k = 0; k < kSweeps; ++k)
        testsupport::addSweep(samples, kRate, onset(k), 0.004, 80000, 40000, 0.4f);
    return samples;
}

struct Range {
    double start = 0;
    double end = 0;
};

Range rangeOf(const CallMeasurements& call)
{
    const double s = call.value(CallValue::Startsample);
    return {s, s + call.value(CallValue::Sizesample)};
}

// The calls the finder finds in `sound` now, with the settings the document's search used.
std::vector<Range> findAgain(const SoundContainer& sound)
{
    std::vector<Range> found;
    for (const CallMeasurements& call : apptest::findCallsIn(sound))
        found.push_back(rangeOf(call));
    return found;
}

// The samples of every call's stored range, by call number (numbers stay through edits).
using CallSounds = std::map<int, std::vector<float>>;

CallSounds callSounds(const SoundDocument& doc)
{
    CallSounds sounds;
    const auto samples = doc.mySoundContainer()->channel(0);
    for (const CallMeasurements& call : *doc.callMeasures()) {
        const Range r = rangeOf(call);
        if (r.start < 0 || r.end > double(samples.size()))
            continue;
        sounds[call.callNumber]
            = std::vector<float>(samples.begin() + int64_t(r.start), samples.begin() + int64_t(r.end));
    }
    return sounds;
}

// Normalised correlation of two equally long stretches: 1 for the same sound at any level.
double correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// "Start" of every call, by call number.
std::map<int, float> callTimes(const SoundDocument& doc)
{
    std::map<int, float> times;
    for (const CallMeasurements& call : *doc.callMeasures())
        times[call.callNumber] = call.value(CallValue::Start);
    return times;
}

// Every value that places each call names its own sound: its stored range holds the sound it held
// before the edits (at whatever level) and its first mark is its first sample. "Start" names the
// call, not its place: it is still its time in the recording before the edits.
void expectCallsOnTheirSound(const SoundDocument& doc, const CallSounds& before,
    const std::map<int, float>& timesBefore, const char* step)
{
    SCOPED_TRACE(step);
    ASSERT_TRUE(doc.callMeasures());
    const CallSounds now = callSounds(doc);
    std::vector<double> starts;
    for (const CallMeasurements& call : *doc.callMeasures()) {
        const Range stored = rangeOf(call);
        starts.push_back(stored.start);
        ASSERT_TRUE(before.count(call.callNumber)) << "call " << call.callNumber;
        ASSERT_TRUE(now.count(call.callNumber))
            << "call " << call.callNumber << " lies outside the sound";
        EXPECT_GT(correlation(now.at(call.callNumber), before.at(call.callNumber)), 0.99)
            << "call " << call.callNumber << " at sample " << stored.start
            << " no longer holds its sweep";
        ASSERT_TRUE(timesBefore.count(call.callNumber)) << "call " << call.callNumber;
        EXPECT_EQ(call.value(CallValue::Start), timesBefore.at(call.callNumber))
            << "call " << call.callNumber;
    }
    ASSERT_TRUE(doc.callSamplesArray());
    const std::vector<double>& marks = *doc.callSamplesArray();
    for (double s : starts)
        EXPECT_NE(std::find(marks.begin(), marks.end(), s), marks.end())
            << "no mark at the start of the call at " << s;
}

enum class Step { CallGeneratorInsert, CallGeneratorOverwrite, Sine10ms, Paste, CutWithACall, Amplify };

const char* name(Step step)
{
    switch (step) {
    case Step::CallGeneratorInsert: return "call generator, inserted";
    case Step::CallGeneratorOverwrite: return "call generator, replacing a selection";
    case Step::Sine10ms: return "10 ms sine";
    case Step::Paste: return "paste";
    case Step::CutWithACall: return "cut taking a call";
    case Step::Amplify: return "amplify";
    }
    return "";
}

struct Recording {
    QTemporaryDir dir;
    QString path;
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    Recording()
    {
        soundtools::registerToolActions();
        path = dir.filePath(QStringLiteral("sweeps.wav"));
        apptest::writeWave(path, kRate, 1, recordingOfSweeps());
        QString error;
        doc = controller.openDocument(path, &error);
        EXPECT_NE(doc, nullptr) << error.toStdString();
        if (doc)
            apptest::waitForLoad(*doc);
    }
    ~Recording()
    {
        if (doc && !controller.documents().isEmpty()) {
            doc->setEdited(false);
            apptest::Answers discard({QMessageBox::Discard});
            doc->window()->close();
            apptest::wait(20);
        }
    }
    QAction* action(const QString& id)
    {
        MainMenu* menu = doc->windowController()->mainMenu();
        menu->validate();
        return menu->registeredAction(id);
    }
    void findCalls()
    {
        QSignalSpy finished(doc, &SoundDocument::findCallsFinished);
        doc->findCalls();
        ASSERT_TRUE(finished.wait(60000));
    }
    void select(int64_t start, int64_t size)
    {
        doc->setSelectedCall(std::nullopt);
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
    }
    // Deletes the second call and adds it again by hand over its sweep, through the Add Call sheet.
    void replaceSecondCallByHand()
    {
        const Range sweep = rangeOf((*doc->callMeasures())[1]);
        doc->deleteCall(1);
        const int64_t from = int64_t(sweep.start) - kMsSamples;
        const int64_t size = int64_t(sweep.end - sweep.start) + 2 * kMsSamples;
        select(from, size);
        QAction* add = action(QStringLiteral("AddCall"));
        ASSERT_TRUE(add && add->isEnabled());
        add->trigger();
        auto* sheet = qobject_cast<QZAddCall*>(doc->childWindow(toolwindows::AddCall));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [sheet] { return !sheet->callView()->sonaLayer()->contents().isNull(); }, 30000));
        // The sheet's strip shows the selection with 1024 samples before it and 3072 after.
        const double stripStart = double(sheet->startInSamples());
        const double stripLength = double(size + 4096);
        const double width = sheet->callView()->width();
        const auto x = [&](double sample) {
            return int(std::lround((sample - stripStart) * width / stripLength));
        };
        QTest::mouseClick(sheet->callView(), Qt::LeftButton, {},
            QPoint(x(sweep.start - 0.3 * kMsSamples), 100));
        QTest::mouseClick(sheet->callView(), Qt::RightButton, {},
            QPoint(x(sweep.end + 0.3 * kMsSamples), 200));
        ASSERT_LE(sheet->callStart(), int64_t(sweep.start));
        ASSERT_GE(sheet->callStart() + sheet->callSize(), int64_t(sweep.end));
        QTest::mouseClick(sheet->addCallButton(), Qt::LeftButton);
        ASSERT_EQ(doc->callMeasures()->size(), size_t(kSweeps));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return doc->childWindow(toolwindows::AddCall) == nullptr; }, 10000));
    }
    void saveCalls()
    {
        // After edits that moved the calls the sound is saved with them ("Save Both").
        apptest::Answers saveBoth({QMessageBox::Save});
        ASSERT_TRUE(doc->saveqzCalls());
        EXPECT_FALSE(doc->hasUnsavedCalls()); // waits for the write
    }
    void generateCall(bool overwrite)
    {
        QAction* item = action(QStringLiteral("CallGenerator"));
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        auto* sheet = qobject_cast<QZCallGenerator*>(doc->childWindow(toolwindows::CallGenerator));
        ASSERT_NE(sheet, nullptr);
        // A 30 ms design.
        sheet->callView()->placeEndMarker(QPointF(240, 90));
        sheet->callView()->placeStartMarker(QPointF(60, 150));
        sheet->overwriteSelection()->setChecked(overwrite);
        sheet->generateInsertButton()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return doc->childWindow(toolwindows::CallGenerator) == nullptr; }, 10000));
    }
    void run(Step step)
    {
        // Insert points and selections lie between sweeps 3 and 4 (of the first recording;
        // earlier inserts only make the gap longer).
        const int64_t gap = int64_t((onset(3) - 0.03) * kRate);
        switch (step) {
        case Step::CallGeneratorInsert:
            doc->setSelectionStart(std::nullopt);
            doc->setSelectionSize(std::nullopt);
            doc->setInsertMark(gap);
            generateCall(false);
            break;
        case Step::CallGeneratorOverwrite:
            select(gap, 10 * kMsSamples);
            doc->setInsertMark(gap);
            generateCall(true);
            break;
        case Step::Sine10ms: {
            doc->setSelectionStart(std::nullopt);
            doc->setSelectionSize(std::nullopt);
            doc->setInsertMark(gap);
            GenerateSound* sheet = soundtools::showGenerateSheet(doc->models(), 2);
            ASSERT_NE(sheet, nullptr);
            sheet->durationWhite()->setText(QStringLiteral("0.01"));
            sheet->generateAndEndSheet();
            break;
        }
        case Step::Paste:
            select(gap, 7 * kMsSamples);
            soundediting::copy(*doc);
            doc->setInsertMark(gap);
            soundediting::paste(*doc);
            break;
        case Step::CutWithACall: {
            // From 2 ms before the fifth call to 2 ms after it.
            const Range call = rangeOf((*doc->callMeasures())[4]);
            const size_t before = doc->callMeasures()->size();
            select(int64_t(call.start) - 2 * kMsSamples,
                int64_t(call.end - call.start) + 4 * kMsSamples);
            soundediting::cutSound(*doc);
            EXPECT_EQ(doc->callMeasures()->size(), before - 1) << "the call goes with its sound";
            break;
        }
        case Step::Amplify: {
            AmplifyController* sheet = soundtools::amplifySound(doc->models());
            ASSERT_NE(sheet, nullptr);
            sheet->amplifyValueField()->setText(QStringLiteral("3"));
            sheet->amplifyType()->setCurrentIndex(0);
            sheet->amplify();
            break;
        }
        }
        apptest::wait(20);
    }
};

} // namespace

TEST(NothingLostCallsThroughEdits, CallsStayOnTheirSweepsThroughInsertsAndCuts)
{
    const struct {
        const char* name;
        bool amplifyFirst;
        std::vector<Step> steps;
    } cases[] = {
        {"level changed, call inserted, then a sine at the same point", true,
            {Step::CallGeneratorInsert, Step::Sine10ms}},
        {"call over a selection, then a paste", false,
            {Step::CallGeneratorOverwrite, Step::Paste}},
        {"a cut that takes a call, then a sine", false, {Step::CutWithACall, Step::Sine10ms}},
        {"a paste, then a level change", false, {Step::Paste, Step::Amplify}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        ASSERT_NE(r.doc, nullptr);
        r.findCalls();
        ASSERT_TRUE(r.doc->callMeasures());
        ASSERT_EQ(r.doc->callMeasures()->size(), size_t(kSweeps)) << "the fixture's sweeps";
        if (c.amplifyFirst)
            r.run(Step::Amplify);
        r.replaceSecondCallByHand();
        if (HasFatalFailure())
            return;
        // Saved just before the edits: the calls file then holds the calls where they were.
        r.saveCalls();
        // Each call holds a sweep that the finder finds there.
        const std::vector<Range> found = findAgain(*r.doc->mySoundContainer());
        for (const CallMeasurements& call : *r.doc->callMeasures()) {
            const Range stored = rangeOf(call);
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Range& f) {
                return f.start >= stored.start - 0.3 * kMsSamples
                    && f.end <= stored.end + 0.3 * kMsSamples;
            })) << "call " << call.callNumber;
        }
        const CallSounds before = callSounds(*r.doc);
        ASSERT_EQ(before.size(), size_t(kSweeps));
        const std::map<int, float> times = callTimes(*r.doc);
        for (Step step : c.steps) {
            r.run(step);
            if (HasFatalFailure())
                return;
            expectCallsOnTheirSound(*r.doc, before, times, name(step));
        }
        // Let a late notice of the calls file's change arrive: the file has not changed since.
        apptest::wait(300);
        expectCallsOnTheirSound(*r.doc, before, times, "a moment later");

        // The calls file written now places every call where the document does; the edits moved
        // the calls, so the sound is saved with them ("Save Both") and the two files agree.
        const std::vector<CallMeasurements> calls = *r.doc->callMeasures();
        {
            apptest::Answers both({QMessageBox::Save});
            r.saveCalls();
            EXPECT_EQ(both.asked.size(), 1);
            EXPECT_FALSE(r.doc->isEdited());
        }
        const auto stored = callsfile::read(
            r.dir.filePath(QStringLiteral("sweeps.qzCalls")));
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->calls.size(), calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(stored->calls[i].value(CallValue::Startsample),
                calls[i].value(CallValue::Startsample));
            EXPECT_EQ(stored->calls[i].value(CallValue::Start), calls[i].value(CallValue::Start));
        }

        // Cutting the intervals keeps every call's samples and 8 ms either side of them.
        const SoundContainer uncut = *r.doc->mySoundContainer();
        r.doc->cutIntervals();
        const SoundContainer& after = *r.doc->mySoundContainer();
        ASSERT_LT(after.sampleCount(), uncut.sampleCount());
        const auto old = uncut.channel(0);
        const auto now = after.channel(0);
        for (size_t i = 0; i < calls.size(); ++i) {
            const Range was = rangeOf(calls[i]);
            const Range is = rangeOf((*r.doc->callMeasures())[i]);
            ASSERT_GE(is.start, 0);
            ASSERT_LE(is.end, double(now.size()));
            EXPECT_TRUE(std::equal(now.begin() + int64_t(is.start), now.begin() + int64_t(is.end),
                old.begin() + int64_t(was.start)))
                << "the sound of call " << i + 1 << " was cut";
        }
        expectCallsOnTheirSound(*r.doc, before, times, "intervals cut");
    }
}
