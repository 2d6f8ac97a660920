/*
 * Runs the filters of a sound on constant and sine signals and compares the result with the gain
 * expected from theory. Filters work in place and return an empty optional on success or an alert
 * on refusal, so `ASSERT_FALSE` means that the filter ran. Checks look at the end of the signal,
 * where the start-up transient has died away: the last sample for a constant, the RMS of the
 * second half for a tone. Cut-offs are real-time frequencies in Hz, but kHz in the settings. The
 * final test changes the program's shared settings store and must clear its keys.
 */
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"
#include "sound/SoundFilterSettings.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using FilterAlert = SoundContainer::FilterAlert;

// Expected whenever the cut-off is at or above half the real-time rate. The other refusals must
// give a different alert, so both texts matter to the comparisons.
const FilterAlert kTooHigh {QStringLiteral("Filter frequency too high"),
    QStringLiteral("The filter must be setup with a frequency below half the samplerate.")};

// The default amplitude of 0.5 gives an RMS of 0.5 / √2, about 0.354, which the tests use as input
// level. Changing it here would shift the gains they compute.
SoundContainer sineSound(double frequency, int samplerate, int64_t count, float amplitude = 0.5f)
{
    return SoundContainer(testsupport::sine(frequency, samplerate, count, amplitude), samplerate);
}

// Steady-state gain: RMS of the last half of the first channel block over the input RMS.
double gainOfSecondHalf(const SoundContainer& sound, double inputRms)
{
    const auto block = sound.channel(0);
    const auto tail = block.subspan(block.size() / 2);
    // The initial value 0.0 makes the sum a double; with 0.0f the many small squares would be
    // added up in float and lose precision.
    const double energy = std::inner_product(tail.begin(), tail.end(), tail.begin(), 0.0);
    return std::sqrt(energy / double(tail.size())) / inputRms;
}

// A gain of 1 / √2 gives −3.01 dB and a gain of 0 gives minus infinity.
double dB(double gain)
{
    return 20.0 * std::log10(gain);
}

bool allFinite(const SoundContainer& sound)
{
    return std::all_of(sound.soundData()->begin(), sound.soundData()->end(),
        [](float v) { return std::isfinite(v); });
}

} // namespace

TEST(SoundFilter, DcGainOfLowAndHighPass)
{
    // Low-pass (biquad and Butterworth at fs / 4) settles at 1, high-pass at 0.
    SoundContainer biquadLow(SoundContainer::Samples(20000, 1.0f), 500000);
    // The first argument picks the kind: 0 is the biquad, which uses Q, and 1 the Butterworth
    // filter.
    ASSERT_FALSE(biquadLow.lowPass(0, 150000, 1.0));
    EXPECT_NEAR(biquadLow.soundData()->back(), 1.0f, 1e-5f);

    SoundContainer butterworth(SoundContainer::Samples(20000, 1.0f), 500000);
    ASSERT_FALSE(butterworth.lowPass(1, 125000, 0.0)); // Q is not used by this kind
    EXPECT_NEAR(butterworth.soundData()->back(), 1.0f, 1e-5f);

    SoundContainer high(SoundContainer::Samples(20000, 1.0f), 500000);
    ASSERT_FALSE(high.highPass(10000, 1.0));
    EXPECT_EQ(high.soundData()->back(), 0.0f);
}

TEST(SoundFilter, ButterworthIsThreeDecibelsDownAtItsCutoff)
{
    const double amplitude = 0.5, rms = amplitude / std::sqrt(2.0);
    SoundContainer atCutoff = sineSound(50000, 500000, 50000);
    ASSERT_FALSE(atCutoff.butterworthLowPass(50000));
    EXPECT_NEAR(dB(gainOfSecondHalf(atCutoff, rms)), -3.01, 0.1);

    // A biquad with Q = 1/√2 is a second-order Butterworth section: −3 dB at its cut-off too.
    SoundContainer section = sineSound(50000, 500000, 50000);
    ASSERT_FALSE(section.lowPass(0, 50000, 1.0 / std::sqrt(2.0)));
    EXPECT_NEAR(dB(gainOfSecondHalf(section, rms)), -3.01, 0.1);
    SoundContainer highSection = sineSound(50000, 500000, 50000);
    ASSERT_FALSE(highSection.highPass(50000, 1.0 / std::sqrt(2.0)));
    EXPECT_NEAR(dB(gainOfSecondHalf(highSection, rms)), -3.01, 0.1);

    // Far above the cut-off the twelfth-order filter attenuates much more than one section.
    SoundContainer steep = sineSound(0.45 * 500000, 500000, 50000);
    SoundContainer shallow = sineSound(0.45 * 500000, 500000, 50000);
    ASSERT_FALSE(steep.lowPass(1, 125000, 1.0));
    ASSERT_FALSE(shallow.lowPass(0, 125000, 1.0));
    EXPECT_LT(dB(gainOfSecondHalf(steep, rms)), dB(gainOfSecondHalf(shallow, rms)) - 40.0);
}

// Cut-offs at or above the real-time Nyquist frequency, or not above 0, leave the samples untouched
// (the same buffer) and never make NaN.
TEST(SoundFilter, RefusedFiltersLeaveTheSamplesUnchanged)
{
    struct Case {
        const char* name;
        // Each entry calls one filter with fixed arguments, so that methods with different
        // parameters share the same checks.
        std::function<std::optional<FilterAlert>(SoundContainer&)> filter;
        bool tooHigh;
    };
    // NaN compares false with every number, so a test such as `cutoff <= 0` does not catch it. The
    // rows using it make sure it is refused as well.
    const double nan = std::nan("");
    const Case cases[] = {
        {"biquad low-pass at fs/2", [](SoundContainer& s) { return s.lowPass(0, 250000, 1); },
            true},
        {"Butterworth at fs/2", [](SoundContainer& s) { return s.lowPass(1, 250000, 1); }, true},
        {"Butterworth above fs/2", [](SoundContainer& s) { return s.butterworthLowPass(400000); },
            true},
        {"high-pass above fs/2", [](SoundContainer& s) { return s.highPass(260000, 1); }, true},
        {"low-pass Q 0", [](SoundContainer& s) { return s.lowPass(0, 10000, 0); }, false},
        {"high-pass Q 0", [](SoundContainer& s) { return s.highPass(10000, 0); }, false},
        {"high-pass Q negative", [](SoundContainer& s) { return s.highPass(10000, -1); }, false},
        {"low-pass cut-off 0", [](SoundContainer& s) { return s.lowPass(0, 0, 1); }, false},
        {"Butterworth cut-off 0", [](SoundContainer& s) { return s.lowPass(1, 0, 1); }, false},
        {"high-pass cut-off 0", [](SoundContainer& s) { return s.highPass(0, 1); }, false},
        {"high-pass cut-off NaN", [nan](SoundContainer& s) { return s.highPass(nan, 1); }, false},
        {"low-pass Q NaN", [nan](SoundContainer& s) { return s.lowPass(0, 10000, nan); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundContainer sound = sineSound(20000, 500000, 5000);
        // Holds the buffer itself: the comparison at the end of the loop fails even if a refused
        // filter swaps in a copy with equal samples.
        const auto before = sound.soundData();
        const auto alert = c.filter(sound);
        ASSERT_TRUE(alert);
        if (c.tooHigh) {
            EXPECT_EQ(*alert, kTooHigh);
        } else {
            EXPECT_NE(*alert, kTooHigh);
            EXPECT_FALSE(alert->messageText.isEmpty());
        }
        EXPECT_EQ(sound.soundData(), before);
    }

    SoundContainer sound = sineSound(20000, 500000, 500);
    // `applyBiquad` takes bare coefficients and returns a bool, so here false means refused, the
    // reverse of the optional returned by the filters above.
    EXPECT_FALSE(sound.applyBiquad(1, nan, 0, 0, 0));
    EXPECT_TRUE(allFinite(sound));
}

// On a time-expanded recording the cut-offs are real-time: 150 kHz is below the real-time Nyquist
// frequency of 220.5 kHz, and a 10 kHz high-pass is 3 dB down at 10 kHz real time (1 kHz stored).
TEST(SoundFilter, TimeExpandedSoundIsFilteredAtRealTimeCutoffs)
{
    const int fs = 44100;
    // `sineSound` sets no expansion itself, so the factor 10 must follow from the rate. It makes
    // 441 kHz real time, on which all the numbers below depend.
    ASSERT_EQ(timeExpansionForRate(fs), 10);
    const double rms = 0.5 / std::sqrt(2.0);

    SoundContainer lowPassed = sineSound(1000, fs, 44100);
    // 150 kHz is more than the whole stored rate, so this passes only if the limit is taken from
    // the real-time rate.
    EXPECT_FALSE(lowPassed.lowPass(0, 150000, 1));
    EXPECT_NE(*lowPassed.soundData(), testsupport::sine(1000, fs, 44100));
    SoundContainer refused = sineSound(1000, fs, 44100);
    EXPECT_EQ(refused.lowPass(0, 220500, 1), kTooHigh);
    EXPECT_EQ(refused.butterworthLowPass(220500), kTooHigh);

    const double q = 1.0 / std::sqrt(2.0);
    struct Tone {
        double storedHz;
        double expectedDb;
        double tolerance;
    };
    // Stored 1000 Hz is the cut-off itself. Stored 10000 Hz is 100 kHz real time and passes.
    // Stored 100 Hz is 1 kHz, a tenth of the cut-off, where a second-order high-pass is down by 40
    // dB.
    const Tone tones[] = {{1000, -3.01, 0.1}, {10000, 0.0, 0.1}, {100, -40.0, 1.0}};
    for (const Tone& t : tones) {
        // Four stored seconds, so that the measured half still holds 200 whole periods of the 100
        // Hz tone.
        SoundContainer sound = sineSound(t.storedHz, fs, 4 * 44100);
        ASSERT_FALSE(sound.highPass(10000, q));
        EXPECT_NEAR(dB(gainOfSecondHalf(sound, rms)), t.expectedDb, t.tolerance) << t.storedHz;
    }

    SoundContainer butterworth = sineSound(1000, fs, 44100);
    ASSERT_FALSE(butterworth.butterworthLowPass(10000));
    EXPECT_NEAR(dB(gainOfSecondHalf(butterworth, rms)), -3.01, 0.1);
}

TEST(SoundFilter, OnlyTheFirstChannelBlockIsFiltered)
{
    // 4000 equal samples, split by the header into two blocks of 2000. The high-pass takes a
    // constant to 0, so a filter running on into the second block would change its ones.
    auto samples = SoundContainer::Samples(4000, 1.0f);
    SoundContainer sound(samples, 500000);
    audioHeader h = sound.header();
    h.channelCount = 2;
    h.sampleCount = 2000;
    sound.setHeader(h);
    ASSERT_FALSE(sound.highPass(10000, 1));
    EXPECT_EQ(sound.channel(0).back(), 0.0f);
    for (float v : sound.channel(1))
        ASSERT_EQ(v, 1.0f);
}

TEST(SoundFilter, BiquadFlushesTinyOutputsToZero)
{
    // The coefficients 1, 0, 0, 0, 0 pass the input through, so only the flush can change a value.
    // It goes by magnitude: ±9e-7 becomes 0 while 2e-6 stays.
    SoundContainer sound(SoundContainer::Samples {0.5f, 9e-7f, -9e-7f, 2e-6f}, 500000);
    ASSERT_TRUE(sound.applyBiquad(1, 0, 0, 0, 0));
    EXPECT_EQ(*sound.soundData(), (SoundContainer::Samples {0.5f, 0.0f, 0.0f, 2e-6f}));
}

TEST(SoundFilter, DefaultFiltersFromTheSettingsStore)
{
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QStringLiteral("/settings.plist"));
    EXPECT_EQ(soundfilters::readFilterSettings(store).lowpassCutoff, 0.0); // absent reads as 0
    store.setValue(SettingsKey::FilterLowpassType, 0);
    store.setValue(SettingsKey::FilterLowpassCutoff, 150); // whole numbers are stored as integers
    store.setValue(SettingsKey::FilterLowpassQ, 1);
    store.setValue(SettingsKey::FilterFilesHipassBeforeCallFinding, true);
    store.setValue(SettingsKey::FilterHipassCutoff, 10);
    store.setValue(SettingsKey::FilterHipassQ, 1.5);
    const auto settings = soundfilters::readFilterSettings(store);
    EXPECT_EQ(settings.lowpassType, 0);
    EXPECT_EQ(settings.lowpassCutoff, 150.0);
    EXPECT_EQ(settings.lowpassQ, 1.0);
    EXPECT_TRUE(settings.hipassBeforeCallFinding);
    EXPECT_EQ(settings.hipassCutoff, 10.0);
    EXPECT_EQ(settings.hipassQ, 1.5);
    // Never stored, so it reads as false. `applyDefaultFilters` runs the low-pass all the same, as
    // the checks below show; only the high-pass depends on its flag.
    EXPECT_FALSE(settings.lowpassBeforeCallFinding);

    // Low-pass then high-pass: both the 240 kHz tone and the DC offset are taken down.
    auto mix = testsupport::sine(240000, 500000, 50000);
    for (float& v : mix)
        v += 0.25f;
    SoundContainer both(mix, 500000);
    EXPECT_FALSE(both.applyDefaultFilters(settings));
    // 25000 samples hold exactly 12000 periods of the 240 kHz tone, so what is left of it averages
    // out and the mean shows the remaining DC alone.
    const auto tail = both.channel(0).subspan(25000);
    EXPECT_NEAR(std::accumulate(tail.begin(), tail.end(), 0.0) / double(tail.size()), 0.0, 1e-4);
    EXPECT_LT(dB(gainOfSecondHalf(both, 0.5 / std::sqrt(2.0))), -20.0);

    // Without hipassBeforeCallFinding only the low-pass runs: DC stays.
    auto lowOnly = settings;
    lowOnly.hipassBeforeCallFinding = false;
    SoundContainer dc(SoundContainer::Samples(20000, 0.25f), 500000);
    EXPECT_FALSE(dc.applyDefaultFilters(lowOnly));
    EXPECT_NEAR(dc.soundData()->back(), 0.25f, 1e-5f);

    // A refused low-pass does not stop the high-pass; the refusal comes back.
    auto refusedLow = settings;
    // In kHz, and exactly the Nyquist frequency of a 500 kHz sound.
    refusedLow.lowpassCutoff = 250;
    SoundContainer dc2(SoundContainer::Samples(20000, 0.25f), 500000);
    EXPECT_EQ(dc2.applyDefaultFilters(refusedLow), kTooHigh);
    // Reaches 0 only because the high-pass still ran after the refusal.
    EXPECT_EQ(dc2.soundData()->back(), 0.0f);

    SoundContainer highOnly(SoundContainer::Samples(20000, 0.25f), 500000);
    EXPECT_FALSE(highOnly.applyDefaultHighPass(settings));
    EXPECT_EQ(highOnly.soundData()->back(), 0.0f);
}

// The overloads for callers read the program's store once.
TEST(SoundFilter, DefaultHighPassReadsTheStandardStore)
{
    SettingsStore& store = SettingsStore::standard();
    store.setValue(SettingsKey::FilterHipassCutoff, 300); // above the Nyquist frequency of 500 kHz
    store.setValue(SettingsKey::FilterHipassQ, 1);
    SoundContainer sound(SoundContainer::Samples(2000, 0.25f), 500000);
    EXPECT_EQ(sound.applyDefaultHighPass(), kTooHigh);
    store.setValue(SettingsKey::FilterHipassCutoff, 10);
    // Succeeds because the store is read anew at this call. The same sound can be used again,
    // since the refused filter left its samples alone.
    EXPECT_FALSE(sound.applyDefaultHighPass());
    EXPECT_EQ(sound.soundData()->back(), 0.0f);
    // The store is shared by the whole process, so the keys are removed for the sake of later
    // tests. The checks above use `EXPECT`, which lets a failing run still get here.
    store.remove(SettingsKey::FilterHipassCutoff);
    store.remove(SettingsKey::FilterHipassQ);
}
