// The sound document's view commands: the time-expansion switch, cutting a recording down to its
// calls, what counts as a selection and when the live spectrum shows, and the selection popover
// filled as it opens.
#include "ShownDocument.h"

#include "app/EditSelectionViewCtrl.h"
#include "app/core/CutIntervals.h"
#include "app/core/ViewRules.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// The start and size are in samples, startMs is in milliseconds, and nothing ties the two
// together, so each caller passes a matching pair: at 500 kHz sample 300000 is 300000 / 500 = 600
// ms. The other measurements are fixed, as these tests never look at them. Whole sample numbers of
// this size are exact in a float, which allows exact comparisons later.
CallMeasurements call(int number, float startSample, float sizeSample, float startMs)
{
    CallMeasurements::Values v {{QStringLiteral("Startsample"), startSample},
        {QStringLiteral("Sizesample"), sizeSample}, {QStringLiteral("Start"), startMs},
        {QStringLiteral("SFreq"), 60.0f}, {QStringLiteral("EFreq"), 40.0f},
        {QStringLiteral("Time1"), 0.5f}, {QStringLiteral("Freq1"), 50.0f}};
    return CallMeasurements(v, number, QString(), 0.0f, 0.0f, std::nullopt);
}

} // namespace

TEST(ViewCommands, TimeExpansionSwitchesBackAndForthWithoutEditingOrRendering)
{
    struct Case {
        int rate;
        int before, after;
    };
    // 44 100 Hz loads as time-expanded (10), 500 000 Hz as real time (1).
    const Case cases[] = {{44100, 10, 1}, {500000, 1, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        apptest::ShownDocument f(SoundContainer(std::vector<float>(50000, 0.0f), c.rate));
        ASSERT_EQ(f.header().timeExpansion, c.before);
        // Both spies are attached once the document is up, so they count only what is emitted from
        // here on, not what building the document sent.
        QSignalSpy rendered(f.doc, &SoundDocument::overviewRenderStarted);
        QSignalSpy axis(f.doc, &SoundDocument::frequencyAxisChanged);
        f.doc->toggleTimeExpansion();
        EXPECT_EQ(f.header().timeExpansion, c.after);
        // The second toggle must restore the factor the document was loaded with, so 10 goes to 1
        // and back to 10, and 1 goes to 10 and back to 1.
        f.doc->toggleTimeExpansion();
        EXPECT_EQ(f.header().timeExpansion, c.before);
        EXPECT_EQ(axis.count(), 2) << "the frequency axis is rebuilt each time";
        apptest::wait(300); // no render starts: a wait for what must not happen
        EXPECT_EQ(rendered.count(), 0);
        EXPECT_FALSE(f.doc->isEdited());
    }
}

TEST(ViewCommands, TimeExpansionBoxSwitchesTheFactor)
{
    apptest::ShownDocument f(SoundContainer(std::vector<float>(50000, 0.0f), 44100));
    // The box and the header must agree after each click: checked stands for factor 10 and
    // unchecked for 1. The 44 100 Hz sound starts at 10, so the first click has to clear the box.
    QCheckBox* box = f.window().delayControl();
    ASSERT_TRUE(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(f.header().timeExpansion, 1);
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(f.header().timeExpansion, 10);
    EXPECT_TRUE(box->isChecked());
}

// Checks the cut arithmetic on plain numbers, without a document. Each call keeps its own samples
// plus a margin on both sides, clamped to the sound, and the rest is removed. A call at 300000
// lasting 5000 keeps 300000 - 4000 = 296000 up to 305000 + 4000 = 309000.
TEST(ViewCommands, CutPlanKeepsTheCallsWithTheirMarginsInsideTheSound)
{
    struct Case {
        const char* name;
        // Calls are given as start and size, while the removed ranges below are first and last
        // with last excluded. A range's length is therefore last - first, and two ranges that
        // touch share a number.
        std::vector<cutintervals::CallRange> calls;
        Ranges removed;
        // One shift per call, in the order the calls were passed and not in time order: the number
        // of samples removed ahead of that call. With a gap, the second call has 296000 + (396000
        // - 309000) = 383000. A call past the end has everything removed before it, 296000 +
        // 691000 = 987000.
        std::vector<int64_t> shifts;
    };
    // 500 kHz: the margin is 4 000 samples; the sound has 1 000 000.
    const Case cases[] = {
        {"one call", {{300000, 5000}}, {{0, 296000}, {309000, 1000000}}, {296000}},
        // The margins overlap: nothing is removed between the two calls.
        {"overlapping margins", {{300000, 5000}, {310000, 5000}}, {{0, 296000}, {319000, 1000000}},
            {296000, 296000}},
        // Margins that just meet leave no gap either.
        {"margins meet", {{300000, 5000}, {313000, 5000}}, {{0, 296000}, {322000, 1000000}},
            {296000, 296000}},
        {"a gap", {{300000, 5000}, {400000, 5000}},
            {{0, 296000}, {309000, 396000}, {409000, 1000000}}, {296000, 383000}},
        // The same calls out of time order give the same cut; each call gets its own shift.
        {"unsorted", {{400000, 5000}, {300000, 5000}},
            {{0, 296000}, {309000, 396000}, {409000, 1000000}}, {383000, 296000}},
        {"call at the start", {{1000, 5000}}, {{10000, 1000000}}, {0}},
        {"call at the end", {{998000, 2000}}, {{0, 994000}}, {994000}},
        // Calls with no sample in the sound keep nothing; they never widen a cut past the sound.
        {"call after the end", {{300000, 5000}, {2000000, 5000}}, {{0, 296000}, {309000, 1000000}},
            {296000, 987000}},
        {"call before the start", {{-9000, 5000}, {300000, 5000}}, {{0, 296000}, {309000, 1000000}},
            {0, 296000}},
        {"straddling the start", {{-1000, 5000}}, {{8000, 1000000}}, {0}},
        {"only calls outside", {{2000000, 5000}}, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cutintervals::Plan plan = cutintervals::plan(1000000, 500000, c.calls);
        EXPECT_EQ(plan.removed, c.removed);
        EXPECT_EQ(plan.shifts, c.shifts);
        // Adding up the ranges ties the new length to them independently of the plan's own count.
        // When only calls outside the sound are given, the list is empty and the length stays
        // 1000000.
        int64_t removed = 0;
        for (const auto& [first, last] : plan.removed) {
            EXPECT_GE(first, 0);
            EXPECT_LE(last, 1000000);
            removed += last - first;
        }
        EXPECT_EQ(plan.newSampleCount, 1000000 - removed);
    }
    // The record of overlapping margins is 0.
    const cutintervals::Plan overlap
        = cutintervals::plan(1000000, 500000, {{300000, 5000}, {310000, 5000}});
    // The records are the removed lengths before the first call, between the calls and after the
    // last one: 296000, then 0, then 1000000 - 319000 = 681000. The zero stays in the list, so two
    // calls still give three records.
    EXPECT_EQ(overlap.records, (std::vector<int64_t> {296000, 0, 681000}));
    EXPECT_EQ(cutintervals::margin(500000), 4000);
    // The margin is 8 ms, rounded down to whole samples: 44100 × 0.008 = 352.8 gives 352.
    EXPECT_EQ(cutintervals::margin(44100), 352);
    EXPECT_EQ(cutintervals::margin(0), 0);
}

TEST(ViewCommands, CutIntervalsMovesTheCallsAndDisablesItself)
{
    // A ramp, so that the kept samples show where they came from.
    std::vector<float> ramp(1000000);
    // Every value is the sample's index divided by a million, so a single kept sample is enough to
    // tell its old position.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 1e6f;
    apptest::ShownDocument f(SoundContainer(std::move(ramp), 500000));
    EXPECT_FALSE(f.doc->canPerform(SoundDocument::Command::CutIntervals)) << "no calls";
    // This is the call of the plan's first case, so the same cut is expected here: samples 296000
    // up to 309000 stay.
    f.doc->setCallMeasures(std::vector<CallMeasurements> {call(1, 300000, 5000, 600.0f)});
    ASSERT_TRUE(f.doc->canPerform(SoundDocument::Command::CutIntervals));
    QSignalSpy rendered(f.doc, &SoundDocument::overviewRenderStarted);

    f.doc->cutIntervals();
    // The call's 5000 samples plus two margins of 4000.
    EXPECT_EQ(f.header().sampleCount, 13000);
    // The span is taken after the cut because it only points at samples and does not own them. Its
    // first and last values show that 296000 and 308999 are the outermost samples kept.
    const std::span<const float> s = f.doc->mySoundContainer()->channel(0);
    EXPECT_FLOAT_EQ(s[0], 296000.0f / 1e6f);
    EXPECT_FLOAT_EQ(s[12999], 308999.0f / 1e6f);
    const CallMeasurements& moved = f.doc->callMeasures()->front();
    // The start sample moves by the call's shift, 300000 - 296000 = 4000, which puts the call one
    // margin into the shortened sound. The start time is not moved along with it.
    EXPECT_EQ(moved.value(CallValue::Startsample), 4000.0f);
    EXPECT_EQ(moved.value(CallValue::Start), 600.0f) << "the time in the uncut recording";
    EXPECT_TRUE(f.doc->isEdited());
    EXPECT_TRUE(f.doc->compressed());
    // The call is still there, so it is the cut already made that disables the command here,
    // unlike the lack of calls at the top of the test.
    EXPECT_FALSE(f.doc->canPerform(SoundDocument::Command::CutIntervals));
    // At least one render must follow, since the samples changed; how many is left open.
    EXPECT_GE(rendered.count(), 1);

    // Once cut, the command does nothing more.
    f.doc->cutIntervals();
    EXPECT_EQ(f.header().sampleCount, 13000);
}

TEST(ViewCommands, CutIntervalsWithOnlyCallsOutsideTheSoundCutsNothing)
{
    apptest::ShownDocument f(SoundContainer(std::vector<float>(100000, 0.0f), 500000));
    // The call starts at sample 500000 of a sound with 100000, so the command has a call to work
    // on but the plan removes nothing. An empty cut must leave the document neither edited nor
    // marked as compressed.
    f.doc->setCallMeasures(std::vector<CallMeasurements> {call(1, 500000, 5000, 1000.0f)});
    f.doc->cutIntervals();
    EXPECT_EQ(f.header().sampleCount, 100000);
    EXPECT_FALSE(f.doc->isEdited());
    EXPECT_FALSE(f.doc->compressed());
}

// A selection needs both a start and a size, and a size above zero. The live spectrum also needs
// the setting switched on, a known rate and at most 0.2 s of sound, the limit itself included.
TEST(ViewCommands, SelectionAndLiveSpectrumRules)
{
    struct Case {
        bool on;
        std::optional<int64_t> start, size;
        bool selection, live;
    };
    // At 500 kHz 0.2 s are 100 000 samples.
    const Case cases[] = {
        {true, 1, 100000, true, true},
        {true, 1, 100001, true, false},
        {true, 0, 100, true, true}, // a selection from sample 0 is a selection
        {true, 1, 100, true, true},
        {false, 1, 100, true, false},
        {true, std::nullopt, 100, false, false},
        {true, 5, std::nullopt, false, false},
        {true, 5, 0, false, false},
        {true, 5, -3, false, false},
    };
    for (const Case& c : cases) {
        // The -1 only labels a missing value in a failure message; the rules below get the
        // optionals themselves.
        SCOPED_TRACE(testing::Message()
            << c.on << " " << c.start.value_or(-1) << " " << c.size.value_or(-1));
        EXPECT_EQ(viewrules::isSelection(c.start, c.size), c.selection);
        EXPECT_EQ(viewrules::showsLiveSpectrum(c.on, c.start, c.size, 500000), c.live);
    }
    EXPECT_FALSE(viewrules::showsLiveSpectrum(true, 0, 1, 0)) << "no rate, no spectrum";
}

TEST(ViewCommands, DocumentTellsTheLiveSpectrumWhenTheSelectionOrTheSettingChanges)
{
    // These are the shared standard settings, not a private store, so the value written here is
    // removed again at the end of the test to keep it from reaching other tests.
    SettingsStore& store = SettingsStore::standard();
    const QString live = keyString(DefaultsKey::MainSonaSpectrumLive);
    store.setValue(live, true);
    apptest::ShownDocument f(SoundContainer(std::vector<float>(500000, 0.0f), 500000));
    QSignalSpy shown(f.doc, &SoundDocument::liveSpectrumChanged);

    f.doc->setSelectionStart(0);
    // Exactly 0.2 s at 500 kHz, the longest selection that still shows the spectrum; one sample
    // more, below, turns it off.
    f.doc->setSelectionSize(100000);
    EXPECT_TRUE(f.doc->hasSelection());
    ASSERT_FALSE(shown.isEmpty());
    // The signal carries the new state as its first argument. Only the latest emission is read,
    // because setting the start and the size separately may send more than one.
    EXPECT_TRUE(shown.last().first().toBool());
    f.doc->setSelectionSize(100001);
    EXPECT_FALSE(shown.last().first().toBool());
    f.doc->setSelectionStart(1);
    f.doc->setSelectionSize(50);
    EXPECT_TRUE(shown.last().first().toBool());

    // Here the count matters: one change of the setting must reach the document as exactly one
    // signal, without the selection being touched.
    const qsizetype before = shown.count();
    store.setValue(live, false);
    EXPECT_EQ(shown.count(), before + 1);
    EXPECT_FALSE(shown.last().first().toBool());
    EXPECT_FALSE(f.doc->showsLiveSpectrum());
    store.remove(live);
}

TEST(ViewCommands, OpeningTheSelectionPopoverFillsIt)
{
    apptest::ShownDocument f;
    f.doc->editSelection();
    // The popover is looked up after the first opening, and the same pointer is read again after
    // the second, so hiding must not destroy it.
    EditSelectionViewCtrl* popover = EditSelectionViewCtrl::of(*f.doc);
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->startSamplesField()->text(), QStringLiteral("0"));
    EXPECT_EQ(popover->sizeSamplesField()->text(), QStringLiteral("0"));
    popover->hide();

    // Set while the popover is hidden; opening it shows the values.
    f.doc->viewState().setSelectionStart(1000);
    f.doc->viewState().setSelectionSize(2000);
    // Attached after the selection is set, so that the single signal expected comes from opening
    // the popover and not from the new values.
    QSignalSpy posted(f.doc, &SoundDocument::callSelectionChanged);
    f.doc->editSelection();
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(popover->startSamplesField()->text(), QStringLiteral("1000"));
    // The end field is start plus size, 1000 + 2000, so it names the first sample after the
    // selection.
    EXPECT_EQ(popover->endSamplesField()->text(), QStringLiteral("3000"));
    EXPECT_EQ(popover->sizeSamplesField()->text(), QStringLiteral("2000"));
}
