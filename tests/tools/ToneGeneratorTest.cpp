// The tone generator: the table sine, noise bounds, fades, inserting and overwriting, refusals, and
// the sheet's controls and completion through a stand-in document.
#include "ToolsTestSupport.h"

#include "tools/GenerateSound.h"
#include "tools/SoundToolSheets.h"
#include "tools/core/ToneGenerator.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tonegenerator;
using toolstest::FakeEditTarget;

namespace {

// Overwriting is the default here, so sample tests need no duration, and the amplitude stays at
// the request's own default of 50 percent.
ToneRequest sine(int64_t f, bool overwrite = true)
{
    ToneRequest r;
    r.kind = ToneKind::sine;
    r.frequencySinus = f;
    r.overwrite = overwrite;
    return r;
}

// Positions are stored as floats. The tests compare them exactly, which works because whole
// numbers up to 2^24 have an exact float form.
CallMeasurements callAt(float startSample)
{
    return CallMeasurements({{QStringLiteral("Startsample"), startSample},
                                {QStringLiteral("Sizesample"), 100.0f}},
        1, QString(), 0.0f, 0.0f, std::nullopt);
}

} // namespace

TEST(ToneGeneratorSamples, SineStepsThroughTheTableByWholeIncrements)
{
    // The table holds 32768 steps a period, so 1000 Hz needs 1000 * 32768 / 44100 = 743.04 steps a
    // sample. Only the whole 743 is used, which detunes the tone to 999.948 Hz; at 40000 Hz,
    // 2621.44 becomes 2621.
    EXPECT_EQ(phaseIncrement(1000, 44100), 743);
    EXPECT_NEAR(743.0 * 44100 / 32768, 999.948, 5e-4);
    EXPECT_EQ(phaseIncrement(40000, 500000), 2621);
    EXPECT_NEAR(2621.0 * 500000 / 32768, 39993.29, 5e-3);

    const auto s = generateSamples(sine(1000), 44100, 44100);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)[0], 0.0f);
    // The phase wraps at the table length: 743 * 44 = 32692 is the last position before the first
    // wrap, and 743 * 1000 lands on 22104 after 22 wraps. The late samples show that no phase
    // error builds up.
    for (int64_t k : {1, 44, 1000, 44099}) {
        const int64_t p = (743 * k) % 32768;
        // Exact equality is possible because the phase is a whole number and halving a float loses
        // nothing here.
        EXPECT_EQ((*s)[size_t(k)], float(std::sin(2.0 * std::numbers::pi * double(p) / 32768)) * 0.5f)
            << k;
    }
    // The peak of its spectrum: the DFT at 999.948 Hz beats its neighbours 1 Hz away.
    auto magnitude = [&](double f) {
        // 44100 samples at 44100 Hz last one second, so the transform resolves 1 Hz. Frequencies 1
        // Hz off the true tone nearly cancel, which makes the two comparisons below sharp.
        double re = 0, im = 0;
        for (size_t k = 0; k < s->size(); ++k) {
            re += (*s)[k] * std::cos(2 * std::numbers::pi * f * double(k) / 44100);
            im += (*s)[k] * std::sin(2 * std::numbers::pi * f * double(k) / 44100);
        }
        return std::hypot(re, im);
    };
    EXPECT_GT(magnitude(999.948), magnitude(998.948));
    EXPECT_GT(magnitude(999.948), magnitude(1000.948));
}

TEST(ToneGeneratorSamples, RefusedFrequenciesAndAmplitudes)
{
    // The limit is half the rate, 44100 / 2 = 22050, and is itself excluded, so 22049 is the
    // highest whole frequency accepted.
    EXPECT_TRUE(generateSamples(sine(22049), 10, 44100));
    EXPECT_FALSE(generateSamples(sine(22050), 10, 44100));
    EXPECT_FALSE(generateSamples(sine(-1), 10, 44100));
    ToneRequest bad = sine(1000);
    // The frequency is valid here, so only the amplitude that isn't finite can cause the refusal.
    bad.amplitudeSinus = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(generateSamples(bad, 10, 44100));
    ToneRequest noise;
    noise.kind = ToneKind::whiteNoise;
    noise.amplitudeWhite = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(generateSamples(noise, 10, 44100));
}

TEST(ToneGeneratorSamples, NoiseStaysWithinItsAmplitudeAndSilenceIsZero)
{
    ToneRequest noise;
    noise.kind = ToneKind::whiteNoise;
    noise.amplitudeWhite = 50;
    const auto s = generateSamples(noise, 100000, 500000);
    ASSERT_TRUE(s);
    const auto [lo, hi] = std::minmax_element(s->begin(), s->end());
    EXPECT_GE(*lo, -0.5f);
    EXPECT_LE(*hi, 0.5f);
    // The upper limits alone would also pass for noise that is far too quiet. These two demand
    // that 100000 samples come within 0.05 of both ends of the range.
    EXPECT_LT(*lo, -0.45f);
    EXPECT_GT(*hi, 0.45f);
    // A default request means silence; later tests rely on this whenever they pass ToneRequest {}.
    const auto silence = generateSamples(ToneRequest {}, 100, 500000);
    EXPECT_EQ(*silence, std::vector<float>(100, 0.0f));
}

TEST(ToneGeneratorSamples, FadesOnlyAboveTwoThousandSamples)
{
    struct Case {
        size_t n;
        size_t index;
        float expected;
    };
    // With an input of ones, each expected value is the gain itself. The fade-in is index / 1000,
    // so 500 gives 0.5. The fade-out is (n - index) / 1000, so at 5000 samples index 4000 still
    // gives 1 and the last one 0.001, not 0.
    const Case cases[] = {
        {2000, 0, 1.0f}, {2000, 1999, 1.0f},       // no fades at 2000
        {2001, 1000, 1.0f}, {2001, 0, 0.0f},       // sample 1000 lies outside both
        {2001, 2000, 0.001f}, {5000, 0, 0.0f},
        {5000, 4999, 0.001f}, {5000, 4000, 1.0f}, {5000, 999, 0.999f}, {5000, 500, 0.5f},
    };
    for (const Case& c : cases) {
        std::vector<float> v(c.n, 1.0f);
        applyFades(v, true, true);
        EXPECT_FLOAT_EQ(v[c.index], c.expected) << c.n << " @" << c.index;
    }
    // The flags are independent: with the first one off, the opening sample keeps its full level.
    std::vector<float> onlyOut(5000, 1.0f);
    applyFades(onlyOut, false, true);
    EXPECT_EQ(onlyOut[0], 1.0f);
}

TEST(ToneGeneratorApply, InsertingOneSecondMovesTheLaterCalls)
{
    FakeEditTarget target(SoundContainer(SoundContainer::Samples(1000000, 0.25f), 500000));
    target.viewState().setInsertMark(300000);
    // One call lies before the insert mark, one exactly on it and one after it, so that the
    // boundary case is covered too.
    target.callsModel().setCallMeasures(std::vector<CallMeasurements> {callAt(1000), callAt(300000), callAt(700000)});
    GenerateSound sheet(target, &target.window);
    // Without a selection the sheet starts in insert mode, where the insert mark gives the place
    // and the duration gives the length.
    EXPECT_FALSE(sheet.overwrite());
    sheet.generatorTab()->setCurrentIndex(2);
    sheet.generateAndEndSheet();
    EXPECT_EQ(sheet.result(), 1);
    // The whole edit must reach the document as a single replacement.
    ASSERT_EQ(target.replaceCount, 1);
    const SoundContainer& s = *target.sound();
    // The default second is 500000 samples at this rate, so 1000000 grows to 1500000. Header count
    // and data size must agree.
    EXPECT_EQ(s.sampleCount(), 1500000);
    EXPECT_EQ(s.soundData()->size(), 1500000u);
    EXPECT_EQ((*s.soundData())[299999], 0.25f);
    EXPECT_EQ((*s.soundData())[300000], 0.0f); // the sine starts at 0
    EXPECT_NE((*s.soundData())[300001], 0.25f);
    // The old samples resume at 300000 + 500000 = 800000.
    EXPECT_EQ((*s.soundData())[800000], 0.25f);
    // A call before the mark stays put. The one on the mark moves with the sound after it, from
    // 300000 to 800000.
    EXPECT_EQ((*target.callMeasures())[0].value(CallValue::Startsample), 1000.0f);
    EXPECT_EQ((*target.callMeasures())[1].value(CallValue::Startsample), 800000.0f);
    EXPECT_EQ((*target.callMeasures())[2].value(CallValue::Startsample), 1200000.0f);
}

TEST(ToneGeneratorApply, OverwriteWritesTheSelectionItselfAndKeepsTheLength)
{
    // A selection from sample 0 with the insert mark elsewhere: the selection is overwritten.
    FakeEditTarget target(SoundContainer(SoundContainer::Samples(10000, 0.25f), 500000));
    // The start of 0 is deliberate: it must count as a selection and not as a missing one.
    target.select(0, 3000);
    target.viewState().setInsertMark(7000);
    GenerateSound sheet(target, &target.window);
    EXPECT_TRUE(sheet.overwrite());
    // When overwriting, the length comes from the selection, so the duration field has no effect
    // and is disabled.
    EXPECT_FALSE(sheet.durationWhite()->isEnabled());
    sheet.generateAndEndSheet(); // silence
    EXPECT_EQ(sheet.result(), 1);
    // The reference is taken after the edit, because the edit installs a new sound in the
    // document.
    const auto& d = *target.sound()->soundData();
    EXPECT_EQ(d.size(), 10000u);
    EXPECT_EQ(target.sound()->sampleCount(), 10000);
    EXPECT_TRUE(std::all_of(d.begin(), d.begin() + 3000, [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(d.begin() + 3000, d.end(), [](float v) { return v == 0.25f; }));

    // A selection reaching past the end is written only up to the end.
    const auto past = generate(SoundContainer(SoundContainer::Samples(100, 0.25f), 500000),
        ToneRequest {}, 90, 50, 0);
    ASSERT_TRUE(past.sound);
    // The selection covers 90 to 140 but the sound ends at 100, so only samples 90 to 99 are
    // silenced.
    EXPECT_EQ(past.sound->soundData()->size(), 100u);
    EXPECT_EQ((*past.sound->soundData())[99], 0.0f);
    EXPECT_EQ((*past.sound->soundData())[89], 0.25f);
}

TEST(ToneGeneratorApply, RefusalsBeepAndLeaveTheSound)
{
    const SoundContainer sound(SoundContainer::Samples(1000, 0.25f), 44100);
    // The kind stays at silence, which leaves the duration as the only possible reason for a
    // refusal.
    auto insert = [](double seconds) {
        ToneRequest r;
        r.overwrite = false;
        r.durationSeconds = seconds;
        return r;
    };
    struct Case {
        const char* name;
        ToneRequest request;
        std::optional<int64_t> size;
        int code;
    };
    // At 44100 Hz, 1e6 seconds would be 4.41e10 samples, far over 2^31. Only the missing selection
    // returns 1; the other refusals return 0.
    const Case cases[] = {
        {"sine at R/2", sine(22050), 100, 0},
        {"negative frequency", sine(-5), 100, 0},
        {"zero duration", insert(0), std::nullopt, 0},
        {"negative duration", insert(-1), std::nullopt, 0},
        {"infinite duration", insert(std::numeric_limits<double>::infinity()), std::nullopt, 0},
        {"NaN duration", insert(std::numeric_limits<double>::quiet_NaN()), std::nullopt, 0},
        {"over 2^31 samples", insert(1e6), std::nullopt, 0},
        {"overwrite without selection", ToneRequest {}, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        // A case with a size gets a selection from sample 0. The others get neither start nor size
        // and leave only the insert mark at 10.
        const auto outcome = generate(sound, c.request, c.size ? std::optional<int64_t>(0) : std::nullopt,
            c.size, 10);
        EXPECT_TRUE(outcome.beep) << c.name;
        EXPECT_EQ(outcome.returnCode, c.code) << c.name;
        EXPECT_FALSE(outcome.sound) << c.name;
    }
    EXPECT_EQ(insertLength(1.0, 500000), 500000);
}

TEST(ToneGeneratorWindow, ControlsAndOpening)
{
    FakeEditTarget none(SoundContainer(SoundContainer::Samples(100), 500000));
    GenerateSound sheet(none, &none.window);
    EXPECT_FALSE(sheet.overwrite());
    // With nothing selected there is nothing to overwrite, so the choice itself is locked.
    EXPECT_FALSE(sheet.overwriteBox()->isEnabled());
    EXPECT_TRUE(sheet.durationWhite()->isEnabled());
    EXPECT_EQ(sheet.durationWhite()->text(), QStringLiteral("1"));
    EXPECT_EQ(sheet.amplitudeWhite()->text(), QStringLiteral("50"));
    EXPECT_EQ(sheet.amplitudeSinus()->text(), QStringLiteral("50"));

    FakeEditTarget selected(SoundContainer(SoundContainer::Samples(100), 500000));
    selected.select(10, 20);
    GenerateSound withSelection(selected, &selected.window);
    EXPECT_TRUE(withSelection.overwriteBox()->isChecked());
    // A selection only presets overwriting. Clearing the box switches to insertion and brings the
    // duration field back.
    withSelection.overwriteBox()->setChecked(false);
    EXPECT_FALSE(withSelection.overwrite());
    EXPECT_TRUE(withSelection.durationWhite()->isEnabled());
    withSelection.cancelSheet();
    EXPECT_EQ(withSelection.result(), 0);
    EXPECT_EQ(selected.replaceCount, 0);

    // The menu item's tag picks the tab; a sound of two channels gets no sheet.
    for (int tag : {0, 1, 2}) {
        GenerateSound* opened = soundtools::showGenerateSheet(none, tag);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->generatorTab()->currentIndex(), tag);
        opened->cancelSheet();
    }
    // The 200 values form two channel blocks of 100 samples each.
    FakeEditTarget stereo(toolstest::planarSound(std::vector<float>(200), 500000, 2));
    EXPECT_FALSE(soundtools::showGenerateSheet(stereo, 1));
}
