// The filter sheet: the three methods, their refusals, the ranges they write, and the sheet's
// controls and run through a stand-in document.
#include "ToolsTestSupport.h"

#include "support/TestSupport.h"
#include "tools/FilterSound.h"
#include "tools/core/FilterSoundEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

using namespace filtersound;
using toolstest::FakeEditTarget;

namespace {

// Filter requests are built by hand and passed with a const sound to run(), and the outcome's
// sound or alert is then compared with the input, a second run or a worked value. The later tests
// reach the same filters through the sheet: they set its tab, method and text fields, call
// filter(), and read result() and the fake document's replaceCount. Two rules run through both
// halves: a refusal brings an alert and no new sound, and a filter writes only the range it was
// given. Ranges are half-open and counted in samples of one channel.
FilterRequest lowPass(double cutoff, double q, FilterMethod method = FilterMethod::direct)
{
    FilterRequest r;
    r.kind = FilterKind::lowPass;
    r.method = method;
    r.fields.lpLower = cutoff;
    r.fields.lpBandwidth = q;
    return r;
}

// At the default rate half the sample rate is 250000 Hz, so cut-offs such as 60000 or 249999 lie
// just inside or well inside what the direct method accepts.
SoundContainer noiseSound(int64_t count, int rate = 500000)
{
    return SoundContainer(testsupport::noise(count, 0.2f, 7), rate);
}

} // namespace

// The run over the whole sound is the yardstick for the run over the selection. To match it
// exactly from sample 5000 on, the selection's filter must carry the state left by the samples
// before it; starting from rest at 5000 would give other values.
TEST(FilterSheetDirect, SelectionOnlyMatchesWholeRunInsideAndKeepsOutsideBitForBit)
{
    const SoundContainer sound = noiseSound(20000);
    FilterRequest whole = lowPass(60000, 1.0);
    FilterRequest part = whole;
    part.selectionOnly = true;
    part.selectionStart = 5000;
    part.selectionSize = 3000;

    const auto a = run(sound, whole);
    const auto b = run(sound, part);
    ASSERT_TRUE(a.sound && b.sound);
    const auto in = *sound.soundData();
    const auto& all = *a.sound->soundData();
    const auto& sel = *b.sound->soundData();
    for (size_t i = 0; i < in.size(); ++i) {
        // The selection is half-open: 5000 + 3000 = 8000, so sample 7999 is the last filtered one
        // and 8000 must still hold the input.
        const bool inside = i >= 5000 && i < 8000;
        ASSERT_EQ(sel[i], inside ? all[i] : in[i]) << i;
    }
}

// A second-order low pass with Q 1 has the gain 1/sqrt((1 - x²)² + x²) at x times its cut-off. For
// x = 2 that is 1/sqrt(13), or -11.1 dB; for x = 1/4 it is about +0.3 dB, which the tolerance of
// 0.5 around 0 takes in.
TEST(FilterSheetDirect, LowPassGainAtTwiceAndAQuarterOfTheCutOff)
{
    const int rate = 500000;
    const double fc = 20000;
    struct Case {
        double frequency;
        double expectedDb;
        double tolerance;
    };
    for (const Case c : {Case {2 * fc, -11.1, 0.5}, Case {fc / 4, 0.0, 0.5}}) {
        // 50000 samples are 0.1 s, which holds 500 periods even of the 5 kHz tone, so the filter's
        // settling at the start weighs little in the measured level.
        const auto in = testsupport::sine(c.frequency, rate, 50000);
        const auto out = run(SoundContainer(in, rate), lowPass(fc, 1.0));
        ASSERT_TRUE(out.sound);
        EXPECT_NEAR(toolstest::levelDb(*out.sound->soundData(), in), c.expectedDb, c.tolerance)
            << c.frequency;
    }
}

TEST(FilterSheetChecks, RefusalsLeaveTheSoundAndNameTheFault)
{
    const double fs = 500000;
    auto band = [](double lo, double hi, FilterMethod m = FilterMethod::direct) {
        FilterRequest r;
        r.kind = FilterKind::bandPass;
        r.method = m;
        r.fields.bpLower = lo;
        r.fields.bpUpper = hi;
        return r;
    };
    auto high = [](double f, double q, FilterMethod m) {
        FilterRequest r;
        r.kind = FilterKind::highPass;
        r.method = m;
        r.fields.hpLower = f;
        r.fields.hpBandwidth = q;
        return r;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        FilterRequest request;
        // No alert means the request must be accepted, and the loop then asks for a sound with
        // finite samples.
        std::optional<FilterAlert> alert;
    };
    // The edges are tested apart from the centre: -1000 to 30000 has its centre at 14500 and is
    // still refused. Half the rate is itself too high (250000), while 249999 passes. NaN compares
    // false with any limit, so it needs a check of its own. Infinity is too high for the direct
    // method but invalid for the DCT, which must turn a frequency into an int bin and otherwise
    // takes cut-offs above half the rate.
    const Case cases[] = {
        {"band lower < 0, centre >= 0", band(-1000, 30000), negativeFrequencyAlert()},
        {"band centre < 0", band(-30000, 1000), negativeFrequencyAlert()},
        {"band upper at fs/2", band(10000, fs / 2), frequencyTooHighAlert()},
        {"band just below fs/2", band(10000, fs / 2 - 1), std::nullopt},
        {"low-pass Q 0", lowPass(20000, 0), invalidSettingsAlert()},
        {"low-pass Q negative", lowPass(20000, -1), invalidSettingsAlert()},
        {"low-pass negative cut-off", lowPass(-1000, 1), negativeFrequencyAlert()},
        {"low-pass at fs/2", lowPass(fs / 2, 1), frequencyTooHighAlert()},
        {"low-pass inf", lowPass(inf, 1), frequencyTooHighAlert()},
        {"low-pass NaN", lowPass(nan, 1), invalidSettingsAlert()},
        {"block biquad high-pass at fs/2", high(fs / 2, 1, FilterMethod::blockBiquad),
            frequencyTooHighAlert()},
        {"block biquad Q 0", high(1000, 0, FilterMethod::blockBiquad), invalidSettingsAlert()},
        {"DCT high-pass negative", high(-5, 1, FilterMethod::blockDCT), negativeFrequencyAlert()},
        {"DCT Q 0", high(1000, 0, FilterMethod::blockDCT), invalidSettingsAlert()},
        {"DCT bin beyond int", lowPass(1e300, 1, FilterMethod::blockDCT), invalidSettingsAlert()},
        {"DCT inf", band(1000, inf, FilterMethod::blockDCT), invalidSettingsAlert()},
        {"DCT above fs/2 is a curve", lowPass(fs, 1, FilterMethod::blockDCT), std::nullopt},
    };
    const SoundContainer sound = noiseSound(5000);
    for (const Case& c : cases) {
        const auto outcome = run(sound, c.request);
        EXPECT_EQ(outcome.alert, c.alert) << c.name;
        if (c.alert) {
            // A refused run hands back no sound at all, not an unfiltered copy, so a caller can
            // tell refusal from success by the sound alone.
            EXPECT_FALSE(outcome.sound) << c.name;
        } else {
            ASSERT_TRUE(outcome.sound && toolstest::allFinite(*outcome.sound)) << c.name;
        }
    }
}

TEST(FilterSheetChecks, NoMethodWritesANonFiniteSample)
{
    // Extreme but accepted settings either filter to finite values or are refused.
    const SoundContainer sound = noiseSound(10000);
    for (auto method : {FilterMethod::direct, FilterMethod::blockBiquad, FilterMethod::blockDCT}) {
        // These Q values are positive and so pass the check for zero and below; the danger lies in
        // the arithmetic after it. A float ends near 3.4e38, so 1e300 becomes infinite and 1e-300
        // becomes 0 if either is narrowed.
        for (double q : {1e-300, 1e-9, 1e9, 1e300}) {
            for (double f : {0.0, 1e-9, 1.0, 249999.0}) {
                const auto outcome = run(sound, lowPass(f, q, method));
                if (outcome.sound) {
                    EXPECT_TRUE(toolstest::allFinite(*outcome.sound))
                        << int(method) << " " << q << " " << f;
                } else {
                    // Without a sound there must be an alert; a run that fails silently does not
                    // pass.
                    EXPECT_TRUE(outcome.alert);
                }
            }
        }
        FilterRequest inverted; // upper below lower: a negative width
        inverted.method = method;
        inverted.fields.bpLower = 40000;
        inverted.fields.bpUpper = 20000;
        const auto outcome = run(sound, inverted);
        EXPECT_TRUE(!outcome.sound || toolstest::allFinite(*outcome.sound));
    }
}

// Blocks of 1024 start at multiples of 1024 below size - 2049. Size 2049 leaves no start; 2050
// allows the one at 0; 3073 still only that one, since 1024 < 1024 is false; 3074 adds the start
// at 1024, so 2048 samples are replaced.
TEST(FilterSheetBlocks, OnlyWholeBlocksWithARunAfterThemAreWritten)
{
    const SoundContainer sound = noiseSound(6000);
    const auto& in = *sound.soundData();
    struct Case {
        int64_t size;
        int64_t replaced;
    };
    for (const Case c : {Case {2049, 0}, Case {2050, 1024}, Case {3073, 1024}, Case {3074, 2048}}) {
        for (auto method : {FilterMethod::blockBiquad, FilterMethod::blockDCT}) {
            FilterRequest r = lowPass(20000, 1.0, method);
            r.selectionOnly = true;
            // A start that is no multiple of 1024 shows that blocks are counted from the
            // selection's first sample and not from the sound's.
            r.selectionStart = 100;
            r.selectionSize = c.size;
            const auto out = run(sound, r);
            ASSERT_TRUE(out.sound);
            const auto& o = *out.sound->soundData();
            // Starting at the selection's start makes "nothing changed" come out as 100, which
            // fits both bounds below when no sample is to be replaced.
            int64_t changedEnd = 100;
            for (int64_t i = 0; i < int64_t(in.size()); ++i) {
                if (o[size_t(i)] != in[size_t(i)]) {
                    EXPECT_GE(i, 100);
                    changedEnd = i + 1;
                }
            }
            EXPECT_LE(changedEnd, 100 + c.replaced) << c.size;
            // A filtered sample may happen to equal its input, so up to nine unchanged samples are
            // allowed at the end of the last block.
            EXPECT_GT(changedEnd, 100 + c.replaced - 10) << c.size;
        }
    }
}

TEST(FilterSheetBlocks, DCTWithGainsOfOneReturnsTheBlocks)
{
    const SoundContainer sound = noiseSound(12000);
    std::vector<float> ones(2048, 0.0f);
    // Only the first 1024 of the 2048 gains are 1. The blocks must come back all the same, so the
    // zeros in the upper half may have no effect on a block of 1024 samples.
    std::fill_n(ones.begin(), 1024, 1.0f);
    SoundContainer::Samples data = sound.copySoundData();
    // The filter works in place on the copy, which leaves the sound's own samples for the
    // comparison. The last 1760 samples, from 10240 on, are not written and match exactly; the
    // tolerance is for rounding in the transform there and back.
    ASSERT_TRUE(blockFilter(data, {0, 12000}, EqualizationMode::dctLowPass, nullptr, ones));
    const auto& in = *sound.soundData();
    // Blocks start below 12000 − 2049: the last starts at 9216, so 10240 samples are written.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(data[i], in[i], 1e-5f) << i;
}

TEST(FilterSheetBlocks, DCTLowPassGainsRampTenBinsBelowTheCutOff)
{
    // 20 kHz at 204.8 kHz is bin 200.
    FilterFields f;
    f.lpLower = 20000;
    f.lpBandwidth = 1;
    // The 1024 bins cover 0 to 102400 Hz, 100 Hz each. The gain falls in a straight line from 1 at
    // bin 190 to 0 at bin 200, so bin 195 has (200 - 195) / 10 = 0.5.
    const auto m = dctMultiplier(FilterKind::lowPass, f, 204800);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 2048u);
    for (int k = 0; k <= 190; ++k)
        EXPECT_EQ((*m)[size_t(k)], 1.0f) << k;
    EXPECT_FLOAT_EQ((*m)[195], 0.5f);
    for (int k = 200; k < 2048; ++k)
        EXPECT_EQ((*m)[size_t(k)], 0.0f) << k;

    // A band's low edge in the lowest bins: the ramp starts below 0 and bin 0 gets 0.
    FilterFields band;
    // At this rate 500 Hz is bin 5 and 20 kHz bin 200, so bin 100 lies well inside the band.
    band.bpLower = 500;
    band.bpUpper = 20000;
    const auto b = dctMultiplier(FilterKind::bandPass, band, 204800);
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)[0], 0.0f);
    EXPECT_EQ((*b)[100], 1.0f);
    // The bin for 1e300 would be about 4e297. Converting a double that does not fit an int is
    // undefined in C++, so dctBin has to return nothing before any such conversion.
    EXPECT_FALSE(dctBin(1e300, 500000));
    EXPECT_FALSE(dctBin(std::numeric_limits<double>::infinity(), 500000));
}

TEST(FilterSheetBlocks, ActiveChannelOneWritesOnlyTheSecondBlock)
{
    const int64_t n = 8000;
    // The channels lie one after the other: samples 0 to 7999 are channel 0 and 8000 to 15999
    // channel 1.
    SoundContainer sound = toolstest::planarSound(testsupport::noise(2 * n, 0.2f, 3), 500000, 2);
    // The request names no channel; run() takes it from the container, so this has to be set
    // before the runs.
    sound.setActiveChannel(1);
    for (auto method : {FilterMethod::direct, FilterMethod::blockBiquad, FilterMethod::blockDCT}) {
        const auto out = run(sound, lowPass(20000, 1.0, method));
        ASSERT_TRUE(out.sound);
        const auto& in = *sound.soundData();
        const auto& o = *out.sound->soundData();
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + n, o.begin())) << int(method);
        EXPECT_FALSE(std::equal(in.begin() + n, in.end(), o.begin() + n)) << int(method);
    }
}

TEST(FilterSheetBlocks, NoMethodShiftsTheSoundInTime)
{
    // An impulse: the causal biquads answer from the impulse on, never before; the DCT with a
    // wide pass band keeps its peak on the impulse.
    const int64_t n = 12000, j = 4321;
    SoundContainer::Samples samples(n, 0.0f);
    samples[j] = 1.0f;
    const SoundContainer sound(samples, 500000);
    for (auto method : {FilterMethod::direct, FilterMethod::blockBiquad, FilterMethod::blockDCT}) {
        const auto out = run(sound, lowPass(150000, 0.7, method));
        ASSERT_TRUE(out.sound);
        const auto& o = *out.sound->soundData();
        // The DCT is left out because it works on a whole block at once and may spread the impulse
        // to samples before it as well.
        for (int64_t i = 0; i < j && method != FilterMethod::blockDCT; ++i)
            ASSERT_EQ(o[size_t(i)], 0.0f) << int(method) << " at " << i;
        // Magnitudes are compared, so a negative peak would be found too.
        const auto peak = std::max_element(o.begin(), o.end(),
            [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_LE(std::abs((peak - o.begin()) - j), 1) << int(method);
    }
}

// --- The sheet -------------------------------------------------------------------------------------

TEST(FilterSheetWindow, ControlsFollowTheRateAndTheSelection)
{
    struct Case {
        int rate;
        bool slidersEnabled;
        int sliderMinimum;
    };
    // 192000 is the first rate with the sliders enabled. Their minimum does not simply rise with
    // the rate: it is 70 at 192000 and 250000, but 10 below and again at 500000.
    for (const Case c : {Case {44100, false, 10}, Case {191999, false, 10}, Case {192000, true, 70},
             Case {250000, true, 70}, Case {500000, true, 10}}) {
        FakeEditTarget target(SoundContainer(SoundContainer::Samples(100), c.rate));
        FilterSound sheet(target, &target.window);
        EXPECT_EQ(sheet.lpSliderBandwidth()->isEnabled(), c.slidersEnabled) << c.rate;
        EXPECT_EQ(sheet.hpSliderBandwidth()->isEnabled(), c.slidersEnabled) << c.rate;
        EXPECT_EQ(sheet.lpSliderBandwidth()->minimum(), c.sliderMinimum) << c.rate;
        EXPECT_FALSE(sheet.lpBandwidth()->isEnabled());
        EXPECT_FALSE(sheet.hpBandwidth()->isEnabled());
        EXPECT_FALSE(sheet.filterSelectionOnly()->isEnabled());
    }
    FakeEditTarget selected(noiseSound(100));
    // The selection is made before the sheet is built, so the check box must take its state from
    // the target during construction.
    selected.select(10, 20);
    FilterSound sheet(selected, &selected.window);
    EXPECT_TRUE(sheet.filterSelectionOnly()->isEnabled());
}

TEST(FilterSheetWindow, RefusedFieldsAlertAndEndWithZero)
{
    struct Case {
        int tab;
        int method;
        QString cutoff;
        QString q;
        QString expected;
    };
    // An empty expected text means the run is accepted. Text that is no number counts as 0: "abc"
    // becomes a cut-off of 0 Hz, which a high pass allows, while an empty Q is refused just as a Q
    // of 0 is.
    const Case cases[] = {
        {1, 0, QStringLiteral("20000"), QString(), QStringLiteral("Filter settings invalid")},
        {1, 1, QStringLiteral("-1000"), QStringLiteral("1"), QStringLiteral("Negative filter frequency")},
        {2, 2, QStringLiteral("1e300"), QStringLiteral("1"), QStringLiteral("Filter settings invalid")},
        {2, 0, QStringLiteral("inf"), QStringLiteral("1"), QStringLiteral("Filter frequency too high")},
        {2, 0, QStringLiteral("abc"), QStringLiteral("1"), QString()}, // 0 Hz: a high pass at DC
    };
    for (const Case& c : cases) {
        FakeEditTarget target(noiseSound(5000));
        FilterSound sheet(target, &target.window);
        QString shown;
        // Only a refusal writes to this text, so it stays empty after an accepted run.
        sheet.setAlertPresenter([&shown](const FilterAlert& a) { shown = a.messageText; });
        sheet.filterTabView()->setCurrentIndex(c.tab);
        sheet.filterType()->setCurrentIndex(c.method);
        QLineEdit* cutoff = c.tab == 1 ? sheet.lpLower() : sheet.hpLower();
        QLineEdit* q = c.tab == 1 ? sheet.lpBandwidth() : sheet.hpBandwidth();
        cutoff->setText(c.cutoff);
        q->setText(c.q);
        sheet.filter();
        // The result and the count are valid only once the run has ended, so the test waits for
        // that before it reads them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isRunning(); }, 10000));
        EXPECT_EQ(shown, c.expected) << c.cutoff.toStdString();
        EXPECT_EQ(sheet.result(), c.expected.isEmpty() ? 1 : 0) << c.cutoff.toStdString();
        // A refusal must not reach the document at all; replacing the sound with an equal one
        // would also fail here.
        EXPECT_EQ(target.replaceCount, c.expected.isEmpty() ? 1 : 0);
    }
}

// A block filter is one edit of the document, as the direct one is: the document runs it in its
// queue (behind its own sheet on a long sound), so it filters the sound the edits before it left.
TEST(FilterSheetWindow, BlockRunIsOneEditOfTheDocument)
{
    FakeEditTarget target(noiseSound(50000));
    target.select(1000, 10000);
    // This is a copy, as the edit replaces the target's sound.
    const auto before = *target.sound()->soundData();
    FilterSound sheet(target, &target.window);
    sheet.filterTabView()->setCurrentIndex(0);
    sheet.filterType()->setCurrentIndex(2);
    sheet.filterSelectionOnly()->setChecked(true);
    sheet.filter();
    // The fake document has carried out the edit by the time filter() returns, so no wait is
    // needed here.
    EXPECT_FALSE(sheet.isRunning());
    EXPECT_EQ(target.replaceCount, 1);
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_TRUE(sheet.selectionOnly());
    const auto& after = *target.sound()->soundData();
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 1000, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 11000, before.end(), after.begin() + 11000));
    // Of the 10000 selected samples eight blocks are written, the last starting at 7168 (below
    // 10000 - 2049 = 7951). That changes 1000 to 9191 and leaves the rest of the selection as it
    // was.
    EXPECT_FALSE(std::equal(before.begin() + 1000, before.begin() + 11000, after.begin() + 1000));
}

TEST(FilterSheetBlocks, SelectionsOutsideTheSoundChangeNothing)
{
    const SoundContainer sound = noiseSound(5000);
    struct Case {
        int64_t start;
        int64_t size;
    };
    // The starts lie far past the end, before the sound, and ten samples before its end; then come
    // a negative size and a pair whose sum overflows int64_t. Signed overflow is undefined, so the
    // end of a selection cannot be found by simply adding start and size.
    for (const Case c : {Case {1'000'000'000'000, 10}, Case {-5000, 100}, Case {4990, 1'000'000},
             Case {100, -50}, Case {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}}) {
        for (auto method : {FilterMethod::direct, FilterMethod::blockBiquad, FilterMethod::blockDCT}) {
            FilterRequest r = lowPass(20000, 1.0, method);
            r.selectionOnly = true;
            r.selectionStart = c.start;
            r.selectionSize = c.size;
            const auto out = run(sound, r);
            ASSERT_TRUE(out.sound) << c.start;
            // The selection at 4990 does overlap the last ten samples, which the direct method may
            // filter but which are too few for a block. For the direct method with the starts
            // -5000 and 4990 the test therefore asks only for a sound.
            if (c.start >= 5000 || c.size <= 0 || method != FilterMethod::direct) {
                EXPECT_EQ(*out.sound->soundData(), *sound.soundData())
                    << c.start << " " << int(method);
            }
        }
    }
}
