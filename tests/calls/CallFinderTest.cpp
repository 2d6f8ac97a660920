// The steps of a search: noise threshold, block scan, period track and segmentation, and the
// post-processing of the found calls.

#include "CallFinderTestSupport.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace callfindertest;

namespace {

// The tests take the search apart: some call the threshold, measuring or post-processing step
// alone on prepared input, others run the whole search on synthetic tones. Samples reach the
// finder through a SoundHolder, of which it gets a pointer, so the holder must outlive the search.
// At 500 kHz one millisecond is 500 samples and a 50 kHz tone has a period of ten, which is what
// most expected numbers rest on. Tests that call measureCall directly set the zero threshold
// themselves, and post-processing tests fill dataArray by hand.
QZCallFinder finderFor(SoundHolder& holder, CallFinderParameters p = firstLaunchParameters())
{
    QZCallFinder finder(p);
    finder.setSamplerate(holder.sound().header().samplerate);
    finder.setDelegate(&holder);
    return finder;
}

// A record carrying only what the post-processing reads.
CallMeasurements found(float startsample, float sizesample)
{
    // Start and Size are the same positions in milliseconds at 500 kHz: 1000 samples × 0.002 = 2
    // ms.
    CallMeasurements::Values data {{QStringLiteral("Startsample"), startsample},
        {QStringLiteral("Sizesample"), sizesample}, {QStringLiteral("Start"), startsample * 0.002f},
        {QStringLiteral("Size"), sizesample * 0.002f}};
    return CallMeasurements(data, 0, QString(), 0, 0, std::nullopt);
}

std::vector<float> startsamples(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> out;
    for (const auto& c : calls)
        out.push_back(c.value(CallValue::Startsample));
    return out;
}

} // namespace

TEST(CallFinderThreshold, NoiseEstimateAndFixedThreshold)
{
    SoundHolder noisy(testsupport::noise(500000, 0.005f, 5));
    QZCallFinder finder = finderFor(noisy);
    finder.setSampleStart(0);
    finder.setSampleCount(500000);
    finder.takeSnapshot();
    finder.computeZeroThreshold();
    // 0.4 × 1.5 × the typical window RMS, the largest window left out of the sum.
    EXPECT_NEAR(finder.zeroThres(), 0.6 * 0.005 * 19 / 20, 0.0002);

    // 300 ms or less: the fixed threshold.
    finder.setSampleCount(150000);
    finder.computeZeroThreshold();
    EXPECT_DOUBLE_EQ(finder.zeroThres(), 0.003);

    // Without hysteresis the fixed threshold; one above the detection level ends at 0.
    CallFinderParameters p = firstLaunchParameters();
    p.useHyst = false;
    p.ampThres = 2.0;
    QZCallFinder fixed = finderFor(noisy, p);
    fixed.setSampleCount(500000);
    fixed.computeZeroThreshold();
    EXPECT_DOUBLE_EQ(fixed.zeroThres(), 0.0003);
    // The clamp is a step of its own: computeZeroThreshold leaves 0.0003, and the value becomes 0
    // here.
    fixed.clampZeroThreshold();
    EXPECT_EQ(fixed.zeroThres(), 0);
}

TEST(CallFinderScan, ConstantToneGivesAFlatCurve)
{
    // 10 ms of 50 kHz (period 10 samples) in a silent 200 ms.
    std::vector<float> samples(100000, 0.0f);
    addTone(samples, 50000, 40000, 45000);
    SoundHolder holder(samples);
    QZCallFinder finder = finderFor(holder);
    const auto calls = finder.runCallFinder(0, 100000, false);
    ASSERT_EQ(calls.size(), 1u);
    const CallMeasurements& c = calls[0];
    EXPECT_NEAR(c.value(CallValue::Start), 80, 0.3);
    EXPECT_NEAR(c.value(CallValue::Size), 10, 0.5);
    EXPECT_NEAR(c.value(CallValue::SFreq), 50, 1e-3);
    EXPECT_NEAR(c.value(CallValue::EFreq), 50, 1e-3);
    int points = 0;
    // Points are numbered from 1 without gaps, so the first missing key ends the curve.
    for (int i = 1; c.callData.contains(QStringLiteral("Freq%1").arg(i)); ++i, ++points) {
        EXPECT_NEAR(c.freq(i).value_or(0.0f), 50, 1e-3) << i;
        EXPECT_NEAR(c.time(i).value_or(0.0f), 0.1 * i, 1e-4) << i;
    }
    // A call of 10 ms sampled every 0.1 ms has about 100 points; the margin allows for some lost
    // at the edges.
    EXPECT_GT(points, 90);
    // The sum comes to points + 1 steps of 0.1 ms, so 98 points would give 9.9.
    EXPECT_FLOAT_EQ(*c.dqcf, float(points + 2 - 4 + 3) * 0.1f);
}

TEST(CallFinderScan, BlockNeedsEnoughCrossingSpan)
{
    // Each block of this 50 kHz tone holds crossings at 0, 10, … 240: 24 intervals spanning 240.
    std::vector<float> samples(100000, 0.0f);
    addTone(samples, 50000, 40000, 45000);
    SoundHolder holder(samples);
    CallFinderParameters p = firstLaunchParameters();
    // One more than the span of 240, so no block qualifies. The limit itself is enough, as the
    // second run with 240 shows.
    p.samplehi = 241;
    EXPECT_TRUE(finderFor(holder, p).runCallFinder(0, 100000, false).empty());
    p.samplehi = 240;
    EXPECT_EQ(finderFor(holder, p).runCallFinder(0, 100000, false).size(), 1u);
}

TEST(CallFinderScan, RangeEdges)
{
    std::vector<float> samples(100000, 0.0f);
    addTone(samples, 50000, 1000, 4000); // 2 ms after the start of the range
    addTone(samples, 50000, 95000, 100000); // still going at the end of the range
    SoundHolder holder(samples);
    const auto calls = finderFor(holder).runCallFinder(0, 100000, false);
    ASSERT_EQ(calls.size(), 2u);
    // The tolerance of 100 samples is 0.2 ms, or ten periods of the tone.
    EXPECT_NEAR(calls[0].value(CallValue::Startsample), 1000, 100);
    // The call still going is measured up to the end.
    EXPECT_NEAR(calls[1].value(CallValue::Startsample), 95000, 100);
    EXPECT_NEAR(calls[1].value(CallValue::Size), 10, 0.5);

    // 251 samples or fewer are not scanned.
    EXPECT_TRUE(finderFor(holder).runCallFinder(1000, 251, false).empty());
    // A range beyond the samples is cut to them.
    EXPECT_EQ(finderFor(holder).runCallFinder(0, 10000000, false).size(), 2u);
}

TEST(CallFinderScan, ShortMinimumIntervalStillEndsTheScan)
{
    // A minimum call interval under 1 ms ends the measured range before the closing block; the scan
    // must still go forward.
    std::vector<float> samples(250000, 0.0f);
    // Three tones of 5 ms, with starts 100 ms apart. Each must be found once, so a scan that
    // stepped back over a call would show in the count.
    for (int64_t at : {20000, 70000, 120000})
        addTone(samples, 50000, at, at + 2500);
    SoundHolder holder(samples);
    CallFinderParameters p = firstLaunchParameters();
    p.mincalldist = 0;
    EXPECT_EQ(finderFor(holder, p).runCallFinder(0, 250000, false).size(), 3u);
}

TEST(CallFinderMeasure, HysteresisBandNeedsBothEdges)
{
    // A tone riding on +0.1 crosses +0.05 but never -0.05: no period; centred, it gives a call.
    std::vector<float> riding(20000, 0.0f), centred(20000, 0.0f);
    addTone(riding, 50000, 2000, 6000, 0.08f);
    addTone(centred, 50000, 2000, 6000, 0.08f);
    // The shift moves the tone to between 0.02 and 0.18, so its lowest point stays above zero.
    for (float& v : riding)
        v += 0.1f;
    for (auto* samples : {&riding, &centred}) {
        SoundHolder holder(*samples);
        QZCallFinder finder = finderFor(holder);
        // Sets the band to ±0.05 by hand, since measureCall is run here without the threshold step
        // before it.
        finder.setZeroThres(0.05);
        const int64_t end = finder.measureCall(1, 19999, false);
        if (samples == &riding) {
            EXPECT_EQ(end, 0);
            EXPECT_TRUE(finder.dataArray().empty());
        } else {
            // With a call found, the returned position is the sample where it ends, its start plus
            // its size. Without one it is 0, as above.
            ASSERT_EQ(finder.dataArray().size(), 1u);
            const auto& c = finder.dataArray()[0];
            EXPECT_EQ(
                end, int64_t(c.value(CallValue::Startsample) + c.value(CallValue::Sizesample)));
        }
        // The crossing track is emptied on both paths, so nothing of it carries over into the next
        // candidate.
        EXPECT_TRUE(finder.zcTimeData().empty());
    }
}

TEST(CallFinderMeasure, TrackSegments)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> bursts;
        size_t calls;
    };
    // Bursts are given as first and end sample. 200 samples are just 20 periods and make no
    // segment. The split depends on mincallint, 550 in the first launch settings: a gap of 1000
    // samples gives two calls, a gap of 100 gives one.
    const Case cases[] = {
        {"too short for a segment", {{2000, 2200}}, 0},
        {"one burst", {{2000, 4000}}, 1},
        {"gap above mincallint splits", {{2000, 4000}, {5000, 7000}}, 2},
        {"gap below mincallint joins", {{2000, 4000}, {4100, 6000}}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<float> samples(20000, 0.0f);
        for (const auto& [from, to] : k.bursts)
            addTone(samples, 50000, from, to);
        SoundHolder holder(samples);
        QZCallFinder finder = finderFor(holder);
        finder.setZeroThres(0);
        finder.measureCall(1, 19999, false);
        EXPECT_EQ(finder.dataArray().size(), k.calls);
    }
    // A single crossing record is no track.
    std::vector<float> one(2000, 0.0f);
    // 15 samples are one and a half periods, too little to compare one crossing interval with
    // another.
    addTone(one, 50000, 1000, 1015);
    SoundHolder holder(one);
    QZCallFinder finder = finderFor(holder);
    finder.setZeroThres(0);
    EXPECT_EQ(finder.measureCall(1, 1999, false), 0);
}

TEST(CallFinderMeasure, AdaptiveBandFollowsTheSameTone)
{
    std::vector<float> samples(20000, 0.0f);
    // A period of about 15 samples at 500 kHz.
    addTone(samples, 33333, 2000, 6000, 0.5f);
    SoundHolder holder(samples);
    CallFinderParameters p = firstLaunchParameters();
    p.useAdaptiveHysterese = true;
    QZCallFinder finder = finderFor(holder, p);
    finder.setZeroThres(0.01);
    finder.measureCall(1, 19999, false);
    ASSERT_EQ(finder.dataArray().size(), 1u);
    // The tenth point lies 1 ms into the call, well clear of both ends of the 8 ms tone.
    EXPECT_NEAR(finder.dataArray()[0].freq(10).value_or(0.0f), 33.333, 0.01);
    // The smaller band is kept for the next candidate.
    EXPECT_EQ(finder.zeroThres(), 0.01);
}

TEST(CallFinderPostProcess, LengthDistanceNumbersAndIntervals)
{
    SoundHolder holder(std::vector<float>(10, 0.0f));
    QZCallFinder finder = finderFor(holder);
    finder.setMincalldist(7500);
    // Kept positions are made relative to this sample: 1000 becomes 0 and 13000 becomes 12000.
    finder.setSampleStart(1000);
    auto& calls = finder.dataArray();
    calls = {
        found(1000, 2000), // stays
        found(5000, 350), // 0.7 ms: too short
        found(8000, 2000), // 10 ms after the first: too close
        found(13000, 2000), // 20 ms after the first's end: stays
        found(15000, 2000), // overlaps nothing but is 0 ms after the last kept: too close
        found(500, 2000), // before the range start: too close as well
    };
    finder.postProcessCalls();
    // Distance counts from the end of the last kept call to the next start. The first ends at
    // 3000, so 8000 is 5000 samples away and goes, while 13000 is 10000 away and stays. Measured
    // from the dropped piece, which ends at 10000, it would have been too close as well.
    EXPECT_EQ(startsamples(calls), (std::vector<float> {0, 12000}));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].callNumber, 1);
    EXPECT_EQ(calls[1].callNumber, 2);
    EXPECT_FLOAT_EQ(calls[0].value(CallValue::Start), 0);
    EXPECT_FLOAT_EQ(calls[1].value(CallValue::Start), 24);
    EXPECT_EQ(calls[0].value(CallValue::IPI), 0);
    // The interval runs from start to start, 24 - 0 ms, and the first call has none, so it gets 0.
    EXPECT_FLOAT_EQ(calls[1].value(CallValue::IPI), 24);
}

TEST(CallFinderPostProcess, AmongOverlappingPiecesTheLongestStays)
{
    // (start, size) in samples; mincalldist 7500 (15 ms). Kept pieces by their start.
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> pieces;
        std::vector<float> kept;
    };
    // Overlaps are settled before distances. In the first case the fragment ends at 1500, after
    // the call's start at 1300, so the longer piece wins. When touching, the fragment ends exactly
    // where the next begins: no overlap, so the distance of 0 removes the later piece although it
    // is longer. The echo starts 2500 samples after the call's end, below 7500, and the next call
    // 10000 after it. In the last case 1300 beats 1000, then falls to the distance rule because it
    // lies before 20000.
    const Case cases[] = {
        {"fragment, then the call reaching back over it", {{1000, 500}, {1300, 1500}}, {1300}},
        {"call, then a shorter piece inside it", {{1000, 1500}, {1200, 300}}, {1000}},
        {"a chain: the longest of three", {{1000, 500}, {1400, 1500}, {2800, 800}}, {1400}},
        {"equally long: the earlier", {{1000, 1000}, {1500, 1000}}, {1000}},
        {"touching is no overlap: the distance rule", {{1000, 500}, {1500, 1500}}, {1000}},
        {"fragment, call, and the call's echo 5 ms later", {{1000, 500}, {1300, 1500}, {5300, 1000}}, {1300}},
        {"the next call 20 ms on stays", {{1000, 500}, {1300, 1500}, {12800, 1500}}, {1300, 12800}},
        {"out of time order: the overlap, then the distance rule", {{20000, 1500}, {1300, 1500}, {1000, 500}}, {20000}},
    };
    const CallFinderParameters parameters = firstLaunchParameters();
    for (const Case& c : cases) {
        SoundHolder holder(std::vector<float>(10, 0.0f));
        QZCallFinder finder = finderFor(holder, parameters);
        finder.setMincalldist(7500);
        // With a range start of 0 nothing is shifted, so the kept starts can be compared with the
        // input directly.
        finder.setSampleStart(0);
        auto& calls = finder.dataArray();
        calls.clear();
        for (const auto& [start, size] : c.pieces)
            calls.push_back(found(start, size));
        finder.postProcessCalls();
        EXPECT_EQ(startsamples(calls), c.kept) << c.name;
    }
}

TEST(CallFinderPostProcess, CallBeforeTheRangeKeepsItsPosition)
{
    SoundHolder holder(std::vector<float>(10, 0.0f));
    QZCallFinder finder = finderFor(holder);
    finder.setSampleStart(1000);
    auto& calls = finder.dataArray();
    calls = {found(500, 2000), found(40000, 2000)};
    finder.postProcessCalls();
    // Subtracting the range start would turn 500 into -500, so that position is left alone. The
    // second call is shifted as usual, from 40000 to 39000.
    EXPECT_EQ(startsamples(calls), (std::vector<float> {500, 39000}));
    EXPECT_FLOAT_EQ(calls[0].value(CallValue::Start), 1.0f);
    EXPECT_EQ(calls[0].value(CallValue::IPI), 0);
    EXPECT_FLOAT_EQ(calls[1].value(CallValue::IPI), 78 - 1);
}

TEST(CallFinderRun, CancelProgressAndMissingSound)
{
    std::vector<float> samples(2000000, 0.0f);
    // Starts at 10000, 60000 and so on up to 1960000, which makes 40 tones.
    for (int64_t at = 10000; at < 2000000; at += 50000)
        addTone(samples, 50000, at, at + 2500);
    SoundHolder holder(samples);

    std::vector<double> progress;
    QZCallFinder finder = finderFor(holder);
    finder.setProgressHandler([&progress](double f) { progress.push_back(f); });
    EXPECT_EQ(finder.runCallFinder(0, 2000000, false).size(), 40u);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Progress must end at exactly 1.0, and by the check above it never falls on the way.
    EXPECT_EQ(progress.back(), 1.0);

    // Set before the run starts. The finder is given the flag's address, so the flag has to live
    // as long as the run.
    std::atomic<bool> cancel {true};
    QZCallFinder cancelled = finderFor(holder);
    cancelled.setCancelFlag(&cancel);
    EXPECT_TRUE(cancelled.runCallFinder(0, 2000000, false).empty());
    // The empty result alone looks like a silent recording; wasCancelled tells the two apart.
    EXPECT_TRUE(cancelled.wasCancelled());

    // No delegate means no samples to read: the run ends with an empty result.
    QZCallFinder orphan;
    EXPECT_TRUE(orphan.runCallFinder(0, 1000, false).empty());
}

TEST(CallFinderMeasure, DebugLinesNameEachPoint)
{
    // A Qt message handler is a plain function pointer, so the lambda cannot capture. A static
    // list can be used without capturing, but it outlives the test and is therefore cleared first.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
    std::vector<float> samples(20000, 0.0f);
    addTone(samples, 50000, 2000, 4000);
    SoundHolder holder(samples);
    QZCallFinder finder = finderFor(holder);
    finder.setZeroThres(0);
    finder.measureCall(1, 19999, true);
    // Restored before the assertions, because a failed ASSERT returns at once and would leave the
    // handler in place for the tests that follow.
    qInstallMessageHandler(previous);
    ASSERT_EQ(finder.dataArray().size(), 1u);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("3 :: "))) << lines.first().toStdString();
    // The prefix "3 :: " is five characters long; what follows it is the frequency in kHz.
    EXPECT_NEAR(lines.first().mid(5).toDouble(), 50, 1e-3);
    // The group of colons may repeat, so a line can carry more than one separator between the
    // point's number and its decimal value.
    for (const QString& line : lines)
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d+ (:: )+\\d+\\.\\d+$")).match(line).hasMatch())
            << line.toStdString();
}
