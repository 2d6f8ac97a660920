/*
 * Checks the operations that change or measure a sound's samples: resampling, cutting, inserting,
 * amplifying and taking maxima. Two helpers build sounds whose channels lie one whole block after
 * another in a single array, then set the header's channel count and samples per channel to match.
 * Edits are judged by the array, the header's counts and the pointer from soundData(). A refused
 * edit must leave that very pointer in place, while a successful one must put a new array there,
 * so that snapshots taken earlier keep their values.
 */
#include "sound/SoundContainer.h"

#include "support/TestSupport.h"

#include <fftw3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>

namespace {

// Frequency (Hz) of the strongest bin of a Hann-windowed FFT over `n` samples from the middle of x.
double spectrumPeak(std::span<const float> x, double samplerate, int n = 8192)
{
    // The span must hold at least n samples, since the unsigned subtraction below would wrap for a
    // shorter one.
    EXPECT_GE(x.size(), size_t(n));
    const size_t offset = (x.size() - size_t(n)) / 2;
    std::vector<float> in(static_cast<size_t>(n));
    // The Hann window fades both ends towards zero, so a tone that does not fit a whole number of
    // periods into n samples spreads less into other bins.
    for (int i = 0; i < n; ++i)
        in[size_t(i)]
            = x[offset + size_t(i)] * float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    // A real transform of n samples yields n / 2 + 1 distinct bins, 4097 for n = 8192.
    std::vector<fftwf_complex> out(static_cast<size_t>(n / 2 + 1));
    // FFTW_ESTIMATE plans without touching the arrays. A measuring plan would overwrite `in`,
    // which is already filled.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    // Bin 0 is left out so that a constant offset cannot win. Silence gives the frequency of bin
    // 1, because no power exceeds 0.
    size_t best = 1;
    double bestPower = 0;
    for (size_t k = 1; k < out.size(); ++k) {
        const double p = double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
        if (p > bestPower) {
            bestPower = p;
            best = k;
        }
    }
    // Bin k stands for k × samplerate / n. At 50000 Hz and n = 8192 the bins are about 6.1 Hz
    // apart, so 10 kHz falls at 1638.4 and is reported from bin 1638 as about 9997.6 Hz.
    return double(best) * samplerate / n;
}

// A sound of `channels` blocks at `rate` Hz: each block a ramp 0, 1, 2 … offset by 1000 × channel.
SoundContainer rampSound(int64_t count, int channels, int rate = 500000)
{
    SoundContainer::Samples samples(size_t(count * channels));
    // The numbering runs on through the blocks, so channel 1 starts at the value of `count`: 1000
    // for rampSound(1000, 2), 10 for rampSound(10, 2).
    std::iota(samples.begin(), samples.end(), 0.0f);
    SoundContainer sound(std::move(samples), rate);
    audioHeader h = sound.header();
    h.channelCount = channels;
    h.sampleCount = count;
    sound.setHeader(h);
    return sound;
}

// The values come block by block, and their number should be a multiple of `channels`: eight
// values with two channels make four samples per channel, the second channel starting at index 4.
SoundContainer fromValues(std::vector<float> values, int channels = 1)
{
    const auto count = int64_t(values.size()) / channels;
    SoundContainer sound(std::move(values), 500000);
    audioHeader h = sound.header();
    h.channelCount = channels;
    h.sampleCount = count;
    sound.setHeader(h);
    return sound;
}

} // namespace

// A real-time 10 kHz tone stays at 10 kHz (and a 20 kHz tone in the second block at 20 kHz) at the
// new rate, for every channel block, converted from the header's rate whatever the stream
// description says.
TEST(Resample, ToneKeepsItsFrequencyInEveryChannel)
{
    // One conversion, with the rate written in the header as `from` and the rate asked for as
    // `to`.
    struct Case {
        int from;
        int to;
        int channels;
        std::optional<double> describedRate; // the stream description's rate, absent or stale
    };
    // The cases go down by a factor of 10 and up by 125/96. In the second, the description claims
    // 250000 Hz for a 500000 Hz sound: converting from that would give 20000 samples instead of
    // 10000 and move the 10 kHz tone to 5 kHz.
    const Case cases[] = {
        {500000, 50000, 1, std::nullopt},
        {500000, 50000, 2, 250000.0},
        {384000, 500000, 1, 384000.0},
        {384000, 500000, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", " << c.channels << " ch");
        const int64_t count = c.from / 5; // 0.2 s
        auto samples = testsupport::sine(10000, c.from, count, 0.5f);
        if (c.channels == 2) {
            const auto second = testsupport::sine(20000, c.from, count, 0.5f);
            samples.insert(samples.end(), second.begin(), second.end());
        }
        SoundContainer sound = fromValues(std::move(samples), c.channels);
        audioHeader h = sound.header();
        h.samplerate = c.from;
        h.timeExpansion = timeExpansionForRate(c.from);
        if (c.describedRate) {
            AudioStreamDescription d;
            d.mSampleRate = *c.describedRate;
            d.mFormatID = kAudioFormatLinearPCM;
            d.mChannelsPerFrame = uint32_t(c.channels);
            h.audioFormatDescription = d;
        }
        sound.setHeader(h);

        ASSERT_TRUE(sound.resample(c.to));
        // Multiplying first keeps the division exact: 76800 × 500000 / 384000 = 100000. The
        // product needs the 64 bits that `count` brings. Both expected lengths, 10000 and 100000,
        // leave enough samples for the 8192-point spectrum.
        const int64_t expected = count * c.to / c.from;
        EXPECT_NEAR(double(sound.sampleCount()), double(expected), 1.0);
        EXPECT_EQ(sound.soundData()->size(), size_t(sound.sampleCount() * c.channels));
        // Only the samples change; the caller sets rate and time expansion.
        EXPECT_EQ(sound.header().samplerate, c.from);
        EXPECT_EQ(sound.header().channelCount, c.channels);

        // One bin is the finest step spectrumPeak can tell apart, so it serves as the tolerance:
        // about 6 Hz at 50000 Hz and 61 Hz at 500000 Hz.
        const double bin = double(c.to) / 8192;
        EXPECT_NEAR(spectrumPeak(sound.channel(0), c.to), 10000.0, bin);
        // The level is kept too: RMS of a 0.5 sine over the middle half.
        const auto middle = sound.channel(0).subspan(
            size_t(sound.sampleCount() / 4), size_t(sound.sampleCount() / 2));
        // Leaving out a quarter at each end keeps the resampler's start and end effects out of the
        // level. The initial 0.0 makes the sum run in double.
        const double energy = std::inner_product(middle.begin(), middle.end(), middle.begin(), 0.0);
        // The expected value is about 0.3536, so the tolerance allows an error of roughly 1.4
        // percent.
        EXPECT_NEAR(std::sqrt(energy / double(middle.size())), 0.5 / std::sqrt(2.0), 0.005);
        if (c.channels == 2) {
            EXPECT_NEAR(spectrumPeak(sound.channel(1), c.to), 20000.0, bin);
        }
    }
}

TEST(Resample, SameRateOrInvalidRateChangesNothing)
{
    SoundContainer sound(testsupport::sine(10000, 500000, 1000), 500000);
    // The comparisons with `before` are of pointers, so even an equal copy of the samples would
    // fail them.
    const auto before = sound.soundData();
    // Asking for the rate the sound already has counts as success, while a zero or negative rate
    // is reported as failure; none of them replaces the array.
    EXPECT_TRUE(sound.resample(500000));
    EXPECT_EQ(sound.soundData(), before);
    EXPECT_FALSE(sound.resample(0));
    EXPECT_FALSE(sound.resample(-44100));
    EXPECT_EQ(sound.soundData(), before);
    EXPECT_EQ(sound.sampleCount(), 1000);

    audioHeader h = sound.header();
    h.samplerate = 0; // a broken header is refused, not divided by
    sound.setHeader(h);
    EXPECT_FALSE(sound.resample(50000));
    EXPECT_EQ(sound.soundData(), before);
}

TEST(Cut, RemovesTheRangeFromEveryChannelBlock)
{
    SoundContainer stereo = rampSound(1000, 2);
    // The range counts samples per channel, so 100 values leave each block and the array shrinks
    // by 200. Channel 1 held 1000 to 1999 and must now begin at 1100; cutting only the front of
    // the array would leave it starting at 1000.
    ASSERT_TRUE(stereo.cut(0, 100));
    EXPECT_EQ(stereo.sampleCount(), 900);
    ASSERT_EQ(stereo.soundData()->size(), 1800u);
    EXPECT_EQ(stereo.channel(0).front(), 100.0f);
    EXPECT_EQ(stereo.channel(0).back(), 999.0f);
    EXPECT_EQ(stereo.channel(1).front(), 1100.0f);
    EXPECT_EQ(stereo.channel(1).back(), 1999.0f);

    SoundContainer mono = rampSound(10, 1);
    // Start 3 and length 4 remove the samples 3, 4, 5 and 6.
    ASSERT_TRUE(mono.cut(3, 4));
    EXPECT_EQ(*mono.soundData(), (SoundContainer::Samples {0, 1, 2, 7, 8, 9}));
    EXPECT_EQ(mono.sampleCount(), 6);
}

TEST(Cut, RangeOutsideTheSoundIsRefused)
{
    // {8, 3} ends at 11, one past the end, and {11, 0} is refused for its start although it would
    // remove nothing. The array holds 20 values for two channels, so the limit has to be the 10
    // samples per channel, not the array's size.
    const std::pair<int64_t, int64_t> ranges[] = {{-1, 5}, {5, -1}, {8, 3}, {11, 0}, {0, 11}};
    for (const auto& [start, length] : ranges) {
        SoundContainer sound = rampSound(10, 2);
        const auto before = sound.soundData();
        EXPECT_FALSE(sound.cut(start, length)) << start << ", " << length;
        EXPECT_EQ(sound.soundData(), before);
        EXPECT_EQ(sound.sampleCount(), 10);
    }
}

TEST(Insert, PutsTheFirstCountSamplesAtTheIndexOfAMonoSound)
{
    SoundContainer sound = rampSound(4, 1);
    const std::vector<float> extra = {-1, -2, -3};
    // Count 2 takes only -1 and -2 from the three values; they go in before the old sample at
    // index 1.
    ASSERT_TRUE(sound.insert(extra, 2, 1));
    EXPECT_EQ(*sound.soundData(), (SoundContainer::Samples {0, -1, -2, 1, 2, 3}));
    EXPECT_EQ(sound.sampleCount(), 6);
    // Index 6 equals the present sample count and is still valid: it appends. One beyond the end
    // is refused, as the last check shows.
    ASSERT_TRUE(sound.insert(extra, 1, 6)); // at the end
    EXPECT_EQ(sound.soundData()->back(), -1.0f);

    SoundContainer stereo = rampSound(4, 2);
    const auto before = stereo.soundData();
    // Inserting works on mono sounds only; with two channel blocks the call is refused and the
    // array stays.
    EXPECT_FALSE(stereo.insert(extra, 2, 1));
    EXPECT_EQ(stereo.soundData(), before);
    EXPECT_EQ(stereo.sampleCount(), 4);

    SoundContainer mono = rampSound(4, 1);
    EXPECT_FALSE(mono.insert(extra, 4, 0)); // more than the array holds
    EXPECT_FALSE(mono.insert(extra, 1, 5)); // beyond the end
    EXPECT_EQ(mono.sampleCount(), 4);
}

TEST(Amplify, ClipsSymmetricallyAtOne)
{
    // Doubling takes 0.6 to 1.2, which is held at 1, and likewise at -1 on the negative side. The
    // quarter values stay in range and are simply doubled.
    SoundContainer sound = fromValues({0.6f, -0.6f, 0.25f, -0.25f, 0.0f});
    ASSERT_TRUE(sound.amplify(false, std::nullopt, std::nullopt, 2.0f));
    EXPECT_EQ(*sound.soundData(), (SoundContainer::Samples {1.0f, -1.0f, 0.5f, -0.5f, 0.0f}));
}

TEST(Amplify, WholeSoundOrSelectionOfEveryChannelBlock)
{
    SoundContainer whole = fromValues({0.1f, 0.2f, 0.3f, 0.4f, -0.1f, -0.2f, -0.3f, -0.4f}, 2);
    ASSERT_TRUE(whole.amplify(false, 1, 2, 2.0f)); // selectionOnly false: the range is ignored
    EXPECT_EQ(*whole.soundData(),
        (SoundContainer::Samples {0.2f, 0.4f, 0.6f, 0.8f, -0.2f, -0.4f, -0.6f, -0.8f}));

    SoundContainer selection = fromValues({0.1f, 0.2f, 0.3f, 0.4f, -0.1f, -0.2f, -0.3f, -0.4f}, 2);
    // Start 1 and length 2 mean indices 1 and 2 of each block, which are 1, 2, 5 and 6 of the
    // whole array.
    ASSERT_TRUE(selection.amplify(true, 1, 2, 2.0f));
    EXPECT_EQ(*selection.soundData(),
        (SoundContainer::Samples {0.1f, 0.4f, 0.6f, 0.4f, -0.1f, -0.4f, -0.6f, -0.4f}));

    // A selection running past the end stays in its block.
    SoundContainer longSel = fromValues({0.1f, 0.2f, -0.1f, -0.2f}, 2);
    // Taken on the whole array, start 1 and length 5 would also reach index 2, the first sample of
    // channel 1. That -0.1 must stay, while -0.2 is doubled as index 1 of its own block.
    ASSERT_TRUE(longSel.amplify(true, 1, 5, 2.0f));
    EXPECT_EQ(*longSel.soundData(), (SoundContainer::Samples {0.1f, 0.4f, -0.1f, -0.4f}));

    SoundContainer untouched = fromValues({0.1f, 0.2f});
    const auto before = untouched.soundData();
    // A factor of zero is refused rather than silencing the sound, and NaN is refused before it
    // can reach the samples.
    EXPECT_FALSE(untouched.amplify(false, std::nullopt, std::nullopt, 0.0f));
    EXPECT_FALSE(untouched.amplify(false, std::nullopt, std::nullopt, std::nanf("")));
    EXPECT_EQ(untouched.soundData(), before);
}

TEST(BlockMaxima, SignedMaximaOfWholeBlocksOfTheActiveChannel)
{
    // The maxima keep their sign, so the first block gives -1 and not 3. A block counts only when
    // at least one sample follows it: nine samples in blocks of three give two maxima, ten give
    // three.
    SoundContainer nine = fromValues({-3, -1, -2, 0.5f, 0.2f, 0.1f, 9, 9, 9});
    EXPECT_EQ(nine.blockMaxima(3, 0), (std::vector<float> {-1.0f, 0.5f}));
    SoundContainer ten = fromValues({-3, -1, -2, 0.5f, 0.2f, 0.1f, 7, 8, 6, 9});
    EXPECT_EQ(ten.blockMaxima(3, 0), (std::vector<float> {-1.0f, 0.5f, 8.0f}));

    SoundContainer stereo = rampSound(10, 2);
    // Channel 1 holds 10 to 19, so its blocks end at 12, 15 and 18, and 19 is left over.
    stereo.setActiveChannel(1);
    EXPECT_EQ(stereo.blockMaxima(3, 0), (std::vector<float> {12.0f, 15.0f, 18.0f}));

    // A block size of zero, an active channel past the last one and a sound without samples each
    // give an empty result.
    EXPECT_TRUE(ten.blockMaxima(0, 0).empty());
    stereo.setActiveChannel(2);
    EXPECT_TRUE(stereo.blockMaxima(3, 0).empty());
    EXPECT_TRUE(fromValues({}).blockMaxima(3, 0).empty());
}

TEST(MaximumSample, LargestOfZeroAndTheRange)
{
    const std::vector<float> negative = {-0.5f, -0.2f};
    const std::vector<float> mixed = {0.1f, 0.7f, -0.9f, 0.3f};
    // The search starts from 0, so a range of only negative samples gives 0 and not its largest
    // value.
    EXPECT_EQ(SoundContainer::maximumSample(negative, 0, 2), 0.0f);
    // A length of zero or a missing start gives 1 instead of 0, which separates "no range given"
    // from a range that lies outside the array.
    EXPECT_EQ(SoundContainer::maximumSample(negative, 0, 0), 1.0f);
    EXPECT_EQ(SoundContainer::maximumSample(mixed, std::nullopt, 4), 1.0f);
    // The range covers -0.9 and 0.3. The signed value counts, so 0.3 wins.
    EXPECT_EQ(SoundContainer::maximumSample(mixed, 2, 2), 0.3f);
    EXPECT_EQ(SoundContainer::maximumSample(mixed, -5, 7), 0.7f); // limited to the array
    EXPECT_EQ(SoundContainer::maximumSample(mixed, 3, 100), 0.3f);
    EXPECT_EQ(SoundContainer::maximumSample(mixed, 4, 2), 0.0f);
    EXPECT_EQ(SoundContainer::maximumSample(mixed, 9, 2), 0.0f);
    // Adding the length to this start would overflow a 64-bit integer, so the end must not be
    // computed that way before the start is checked.
    EXPECT_EQ(SoundContainer::maximumSample(mixed, std::numeric_limits<int64_t>::max(), 2), 0.0f);
}

// A background job's snapshot keeps what it had, whichever edit runs.
TEST(SampleEdits, SnapshotsNeverChange)
{
    const std::vector<float> extra = {0.5f};
    using Edit = std::function<bool(SoundContainer&)>;
    // Each entry is one edit that succeeds on the 2000-sample mono sound made afresh in the loop,
    // so one edit cannot affect the next.
    const Edit edits[] = {
        [](SoundContainer& s) { return s.resample(250000); },
        [](SoundContainer& s) { return s.cut(10, 20); },
        [&extra](SoundContainer& s) { return s.insert(extra, 1, 5); },
        [](SoundContainer& s) { return s.amplify(false, std::nullopt, std::nullopt, 3.0f); },
    };
    for (const Edit& edit : edits) {
        SoundContainer sound(testsupport::sine(10000, 500000, 2000), 500000);
        const SoundContainer::SamplesPtr snapshot = sound.soundData();
        // `snapshot` shares the array with the sound, while `copy` holds its own values. Without
        // that second copy a change made in place could not be noticed.
        const SoundContainer::Samples copy = *snapshot;
        ASSERT_TRUE(edit(sound));
        EXPECT_NE(sound.soundData(), snapshot);
        EXPECT_EQ(*snapshot, copy);
    }
}
