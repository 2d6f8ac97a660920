// Adding a call by hand, the arithmetic: the strip around the selection, the overlap it is drawn
// with, the outline and the frequencies of marks, the traced course sampled into a curve, the call
// record, and the call's place among the document's calls.
#include "sound/SonagramSchedule.h"
#include "tools/core/AddCallCourse.h"
#include "tools/core/AddCallGeometry.h"
#include "tools/core/AddCallRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using addcall::StripRange;
using Mode = AddCallCourse::drawModes;

// The strip begins 1024 samples before the selection and is 4096 samples longer than it, both
// limited to the sound.
TEST(AddCallStrip, RangeAroundTheSelection)
{
    struct Case {
        const char* name;
        int64_t start, size, count;
        StripRange expected;
    };
    // Inside the sound, 5000 - 1024 = 3976 and 1000 + 4096 = 5096. A selection at 500 lacks 524 of
    // the 1024 leading samples; the start stops at 0 and the length grows by those 524, to 1000 +
    // 4620. Near the end the length is cut to what remains, and a start beyond the sound gives an
    // empty strip at its end.
    const Case cases[] = {
        {"inside", 5000, 1000, 100000, {3976, 5096}},
        {"500 samples in: lengthened from 0", 500, 1000, 100000, {0, 1000 + 4620}},
        {"from sample 0", 0, 1000, 100000, {0, 1000 + 4096 + 1024}},
        {"ending 1000 before the end", 95000, 2000, 98000, {93976, 98000 - 93976}},
        {"reaching past the end", 99000, 5000, 100000, {97976, 100000 - 97976}},
        {"a few samples", 20000, 3, 100000, {18976, 4099}},
        {"starting beyond the sound", 200000, 10, 100000, {100000, 0}},
        {"an empty sound", 0, 10, 0, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addcall::stripRange(c.start, c.size, c.count), c.expected) << c.name;
}

TEST(AddCallStrip, OverlapAlwaysLeavesAHop)
{
    struct Case {
        int64_t length;
        double width;
        float expected;
    };
    // The overlap is length * 100 / (width * 1024) - 1, so 5120 samples over 800 points give 0.625
    // - 1 = -0.375. Values above 1 become 0.96, while those from just under 1 up to 1 are held at
    // 1 - 1 / 1024. A width of 0 must not be divided by and yields 0.
    const Case cases[] = {
        {5120, 800, -0.375f}, // frames further apart than the FFT size
        {8192, 800, 0.0f}, // frames side by side
        {1000000, 800, 0.96f}, // above 1: 0.96
        {16384, 800, 1.0f - 1.0f / 1024.0f}, // exactly 1 would leave a hop of 0
        {16380, 800, 1.0f - 1.0f / 1024.0f}, // just below 1, still no hop
        {16300, 800, float(16300 * 100.0 / (800 * 1024.0) - 1)},
        {5000, 0, 0.0f}, // a view without width
    };
    for (const Case& c : cases) {
        const float g = addcall::stripOverlap(c.length, c.width);
        EXPECT_FLOAT_EQ(g, c.expected) << c.length;
        // The hop is cut to a whole number of samples. An overlap too close to 1 would make it 0,
        // and the frames would never advance through the strip.
        EXPECT_GE(sonagram::hopFor(g, addcall::stripFftSize, sonagram::HopRounding::truncate), 1)
            << c.length;
    }
}

TEST(AddCallStrip, OutlineSamplesAndFrequencies)
{
    const StripRange strip {3976, 5096};
    // The selection starts 1024 samples into the strip. Vertically the frame runs from -1 to 301,
    // so its horizontal edges fall just outside the view of 300 points.
    const QRectF outline = addcall::outlineFrame(5000, 1000, strip, 800, 300);
    // 800 × 1024 / 5096 = 160.75 and 800 × 1000 / 5096 = 156.99, truncated.
    EXPECT_EQ(outline, QRectF(160, -1, 156, 302));
    // A strip of length 0 would be a divisor of 0, so the result is an empty frame.
    EXPECT_TRUE(addcall::outlineFrame(0, 10, StripRange {0, 0}, 800, 300).isEmpty());

    // Half the width is half the strip: 5096 / 2 = 2548 samples past its start. A view without
    // width falls back to the strip's start.
    EXPECT_EQ(addcall::sampleAt(400, 800, strip), 3976 + 2548);
    EXPECT_EQ(addcall::sampleAt(0, 800, strip), 3976);
    EXPECT_EQ(addcall::sampleAt(400, 0, strip), 3976);

    struct Case {
        double y, height;
        int rate, expansion;
        float kHz;
    };
    // Height 0 of the view is 0 Hz and the full height is half the rate, multiplied by the time
    // expansion: 150 / 300 * 22.05 kHz * 10 = 110.25 kHz. A view without height gives 0 and avoids
    // the division.
    for (const Case c : {Case {150, 300, 44100, 10, 110.25f}, Case {300, 300, 500000, 1, 250.0f},
             Case {0, 300, 500000, 1, 0.0f}, Case {150, 0, 500000, 1, 0.0f}})
        EXPECT_FLOAT_EQ(addcall::frequencyAt(c.y, c.height, c.rate, c.expansion), c.kHz) << c.y;
}

TEST(AddCallCourse, PointsAndHandlesFromTheMarks)
{
    // The marks are 300 points apart across and 150 up, so each of the three equal segments spans
    // 100 by 50.
    const QPointF P(100, 100), Q(400, 250);
    for (Mode mode : {Mode::line, Mode::cubic, Mode::quadratic}) {
        const auto entries = AddCallCourse::build(mode, P, Q);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].point, QPointF(200, 150));
        EXPECT_EQ(entries[1].point, QPointF(300, 200));
        EXPECT_EQ(entries[2].point, Q); // the last point sits on the end mark
        for (size_t k = 0; k < 3; ++k) {
            // The start mark is not among the entries. Each entry holds only the end of its
            // segment, and the segment begins at the entry before it or, for the first, at the
            // start mark.
            const QPointF prev = k == 0 ? P : entries[k - 1].point;
            // Handles sit around the segment's middle height, half of its rise of 50. The cubic
            // ones lie at a quarter and a half of its width, 8 points below and above that height;
            // the quadratic one lies at half the width.
            const double middle = prev.y() + 25;
            switch (mode) {
            case Mode::cubic:
                EXPECT_EQ(entries[k].controlPoint1, QPointF(prev.x() + 25, middle - 8));
                EXPECT_EQ(entries[k].controlPoint2, QPointF(prev.x() + 50, middle + 8));
                break;
            case Mode::quadratic:
                EXPECT_EQ(entries[k].controlPoint1, QPointF(prev.x() + 50, middle - 8));
                EXPECT_FALSE(entries[k].controlPoint2);
                break;
            // Only the line mode gets here, since the loop never passes none.
            default:
                EXPECT_FALSE(entries[k].controlPoint1);
                EXPECT_FALSE(entries[k].controlPoint2);
            }
        }
    }
    EXPECT_TRUE(AddCallCourse::build(Mode::none, P, Q).empty());
}

// The heights follow the Bézier weights. At t = 0.5 the cubic gives (10 + 60 + 240 + 50) / 8 = 45.
// The quadratic gives 25 and ignores the second handle, and the line ignores both.
TEST(AddCallCourse, CurveHeights)
{
    struct Case {
        Mode mode;
        double t, expected;
    };
    // y0 = 10, y1 = 50, k1 = 20, k2 = 80.
    const Case cases[] = {
        {Mode::line, 0.25, 20},
        {Mode::cubic, 0, 10},
        {Mode::cubic, 1, 50},
        {Mode::cubic, 0.5, (10 + 3 * 20 + 3 * 80 + 50) / 8.0},
        {Mode::quadratic, 0.5, 0.25 * 10 + 0.5 * 20 + 0.25 * 50},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(AddCallCourse::heightAt(c.mode, c.t, 10, 50, 20, 80), c.expected)
            << int(c.mode) << " " << c.t;
}

namespace {

// 500 kHz, a view of 800 × 300 points over 8000 samples (10 samples a point), a call of 500
// samples (1 ms) from the start mark at x 100.
AddCallCourse::Sampling lineSampling(double endX)
{
    AddCallCourse::Sampling s;
    s.mode = Mode::line;
    s.start = QPointF(100, 60);
    // The end mark's x decides how far the course reaches. At 10 samples a point, 150.4 is 504
    // samples after the start mark, just beyond the call's 500.
    s.entries = AddCallCourse::build(Mode::line, s.start, QPointF(endX, 240));
    s.viewWidth = 800;
    s.viewHeight = 300;
    s.stripLength = 8000;
    s.callSize = 500;
    s.samplerate = 500000;
    return s;
}

} // namespace

TEST(AddCallCourse, LineSampledEveryTenthOfAMillisecond)
{
    const AddCallCourse::Sampling s = lineSampling(150.4); // the end mark 504 samples on
    const auto points = AddCallCourse::sample(s);
    ASSERT_EQ(points.size(), 10u);
    // The expected time is summed in float steps just as the sampler does it. Computing 0.1f * i
    // instead could differ in the last bit and break the exact comparison below.
    float time = 0.1f;
    for (size_t i = 0; i < points.size(); ++i) {
        // A tenth of a millisecond is 50 samples at 500 kHz, so ten points fit in the call, the
        // last one at its very end.
        const double d = 50.0 * double(i + 1); // samples from the start mark
        // The course climbs from 60 to 240 over 504 samples. The first point, 50 samples on, has
        // height 77.86 and so about 64.9 kHz.
        const double height = 60 + 180 * d / 504;
        EXPECT_NEAR(points[i].freq, height / 300 * 250, 1e-3) << i;
        EXPECT_EQ(points[i].time, time) << i;
        time += 0.1f;
    }
    EXPECT_NEAR(points.back().time, 1.0f, 1e-5f);
}

TEST(AddCallCourse, SamplingStopsWhereItCannotGoOn)
{
    struct Case {
        const char* name;
        std::function<void(AddCallCourse::Sampling&)> change;
        size_t points;
    };
    // A point must lie before the end of the course. With the end mark at 500 samples, the tenth
    // point at 500 is dropped; at 304 samples the last is at 300, the sixth. With two equal x
    // values, the first segment is 168 samples long and yields points at 50, 100 and 150, then
    // sampling stops at the segment without width. A step of 0 samples would never advance, so it
    // yields nothing.
    const Case cases[] = {
        {"the end mark exactly at the call's end",
            [](auto& s) { s.entries = lineSampling(150).entries; }, 9},
        {"the course ends before the call",
            [](auto& s) { s.entries = lineSampling(130.4).entries; }, 6},
        {"no rate: a step of 0 samples", [](auto& s) { s.samplerate = 0; }, 0},
        {"no course", [](auto& s) { s.entries.clear(); }, 0},
        {"a call of no length", [](auto& s) { s.callSize = 0; }, 0},
        {"two points at the same x",
            [](auto& s) { s.entries[1].point.setX(s.entries[0].point.x()); }, 3},
        {"handles divided by 0", [](auto& s) { s.controlPointOffset = 0; }, 0},
    };
    for (const Case& c : cases) {
        // Each case changes its own fresh copy of a course that would otherwise give ten points.
        AddCallCourse::Sampling s = lineSampling(150.4);
        c.change(s);
        EXPECT_EQ(AddCallCourse::sample(s).size(), c.points) << c.name;
    }
}

TEST(AddCallCourse, FrequenciesStayWithinTheView)
{
    // A segment shorter than 0.1 ms is overrun (t = 8) and heads far below 0 Hz.
    AddCallCourse::Sampling s = lineSampling(150.4);
    // The first step of 50 samples is 5 points and lands at x = 105. In the segment from 101 to
    // 101.5 that is t = 4 / 0.5 = 8, and the height 50 - 8 * 50 = -350 must be held at 0.
    s.entries
        = {{QPointF(101, 50), {}, {}}, {QPointF(101.5, 0), {}, {}}, {QPointF(200, 299), {}, {}}};
    // The call is longer than the course, which ends 1000 samples after the start mark, so the
    // sampling runs on into the last segment.
    s.callSize = 2000;
    const auto points = AddCallCourse::sample(s);
    ASSERT_FALSE(points.empty());
    for (const auto& p : points) {
        EXPECT_GE(p.freq, 0.0f);
        // The upper bound is half the rate of 500 kHz.
        EXPECT_LE(p.freq, 250.0f);
    }
    EXPECT_EQ(points.front().freq, 0.0f);
}

TEST(AddCallRecord, KeysAndUnitsOfTheCallsFile)
{
    addcall::RecordInput in;
    in.callStart = 4410;
    in.callSize = 441;
    in.samplerate = 44100;
    // Real time runs at 441 samples a millisecond, so the start is 4410 / 441 = 10 ms and the size
    // 1 ms. The sample positions themselves are not rescaled.
    in.timeExpansion = 10; // 441 000 samples a second of real time
    in.startFreq = 110.25f;
    in.endFreq = 55.0f;
    // Each pair is frequency first, then time. The keys in the record count from 1.
    in.course = {{100.0f, 0.1f}, {90.0f, 0.2f}};
    const CallMeasurements::Values v = addcall::buildRecord(in);
    const CallMeasurements::Values expected {{"Startsample", 4410}, {"Sizesample", 441},
        {"Start", 10}, {"Size", 1}, {"SFreq", 110.25f}, {"EFreq", 55}, {"Freq1", 100},
        {"Time1", 0.1f}, {"Freq2", 90}, {"Time2", 0.2f}};
    EXPECT_EQ(v, expected);
}

TEST(AddCallRecord, NeverNegativeOrNotFinite)
{
    struct Case {
        const char* name;
        int64_t start, size;
        int rate;
        float sFreq, eFreq;
        CallMeasurements::Values expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A frequency that is zero, negative or not finite is left out, not stored as 0. Negative
    // positions do become 0, and without a rate the millisecond values are 0 because they can't be
    // computed.
    const Case cases[] = {
        {"no frequencies", 500, 500, 500000, 0, 0,
            {{"Startsample", 500}, {"Sizesample", 500}, {"Start", 1}, {"Size", 1}}},
        {"negative size and start", -5, -500, 500000, 40, -3,
            {{"Startsample", 0}, {"Sizesample", 0}, {"Start", 0}, {"Size", 0}, {"SFreq", 40}}},
        {"no rate", 500, 500, 0, inf, std::nanf(""),
            {{"Startsample", 500}, {"Sizesample", 500}, {"Start", 0}, {"Size", 0}}},
    };
    for (const Case& c : cases) {
        addcall::RecordInput in;
        in.callStart = c.start;
        in.callSize = c.size;
        in.samplerate = c.rate;
        in.startFreq = c.sFreq;
        in.endFreq = c.eFreq;
        in.course = {{50, 0.1f}, {-1, 0.2f}, {40, 0.3f}}; // a broken point ends the curve
        CallMeasurements::Values expected = c.expected;
        // Only the first pair survives. The third is valid by itself but comes after the broken
        // one and is dropped with it.
        expected.insert("Freq1", 50);
        expected.insert("Time1", 0.1f);
        EXPECT_EQ(addcall::buildRecord(in), expected) << c.name;
    }
}

namespace {

// The size in milliseconds assumes 500 kHz, which is 500 samples a millisecond.
CallMeasurements foundCall(int number, float start, float size)
{
    CallMeasurements::Values v {{"Startsample", start}, {"Sizesample", size}, {"SFreq", 60},
        {"EFreq", 40}, {"Size", size / 500}, {"Freq1", 50}, {"Time1", 0.1f}};
    return CallMeasurements(v, number, QString(), 0, 0, std::nullopt);
}

} // namespace

TEST(AddCallRecord, WhenTheDocumentRefuses)
{
    using addcall::Refusal;
    // The calls occupy 1000 to 1500 and 5000 to 5500, so 1500 to 5000 is the free gap the cases
    // probe.
    const std::vector<CallMeasurements> calls {foundCall(1, 1000, 500), foundCall(2, 5000, 500)};
    struct Case {
        const char* name;
        std::optional<int64_t> start, size;
        std::optional<int> selected;
        bool withCalls;
        Refusal expected;
    };
    // A missing or non-positive size only beeps, while a selected call or an overlap raises the
    // alert. Touching is allowed: 4000 + 1000 ends exactly where the second call starts, but 1001
    // samples reach one into it. The selected call refuses even though 2000 to 2100 is free.
    const Case cases[] = {
        {"no selection", {}, {}, {}, true, Refusal::beep},
        {"no size", 2000, {}, {}, true, Refusal::beep},
        {"size 0", 2000, 0, {}, true, Refusal::beep},
        {"negative size", 2000, -10, {}, true, Refusal::beep},
        {"a selected call", 2000, 100, 0, true, Refusal::alert},
        {"between the calls", 2000, 500, {}, true, Refusal::none},
        {"over the end of the first", 1400, 200, {}, true, Refusal::alert},
        {"over the start of the second", 4000, 1001, {}, true, Refusal::alert},
        {"right after the first", 1500, 100, {}, true, Refusal::none},
        {"right before the second", 4000, 1000, {}, true, Refusal::none},
        {"after every call", 9000, 100, {}, true, Refusal::none},
        {"no calls", 1400, 200, {}, false, Refusal::none},
    };
    for (const Case& c : cases) {
        // A document without calls passes no list at all, which is different from an empty one.
        const auto list = c.withCalls ? std::optional(calls) : std::nullopt;
        EXPECT_EQ(addcall::refusal(c.start, c.size, c.selected, list), c.expected) << c.name;
    }
}

TEST(AddCallRecord, InsertedAmongTheCallsWithItsNumber)
{
    struct Case {
        const char* name;
        int64_t selectionStart;
        size_t index;
        std::vector<int> numbers;
    };
    // The place follows the selection's start and not the record's own Startsample, which stays
    // 3000 throughout. A selection at exactly 5000 goes behind the call starting there. The
    // numbers then run from 1 without gaps, so later calls are renumbered.
    const Case cases[] = {
        {"first", 200, 0, {1, 2, 3, 4}},
        {"between the first two", 3000, 1, {1, 2, 3, 4}},
        {"at a call's start", 5000, 2, {1, 2, 3, 4}},
        {"after the last", 10000, 3, {1, 2, 3, 4}},
    };
    const CallMeasurements::Values record {{"Startsample", 3000}, {"Sizesample", 500}, {"Start", 6},
        {"Size", 1}, {"SFreq", 80}, {"EFreq", 40}, {"Freq1", 70}, {"Time1", 0.1f}, {"Freq2", 60},
        {"Time2", 0.2f}, {"Freq3", 50}, {"Time3", 0.3f}};
    for (const Case& c : cases) {
        std::vector<CallMeasurements> calls {
            foundCall(1, 1000, 500), foundCall(2, 5000, 500), foundCall(3, 9000, 500)};
        // The list is changed in place, and the returned index is where the new call now stands.
        EXPECT_EQ(addcall::insertCall(calls, record, c.selectionStart), c.index) << c.name;
        std::vector<int> numbers;
        for (const auto& call : calls)
            numbers.push_back(call.callNumber);
        EXPECT_EQ(numbers, c.numbers) << c.name;
        const CallMeasurements& added = calls[c.index];
        // The record must be stored unchanged; derived values go into identData instead.
        EXPECT_EQ(added.callData, record) << c.name;
        // The derived parameters, as the finder's calls get them.
        ASSERT_TRUE(added.identData) << c.name;
        EXPECT_TRUE(added.identData->contains("FMod")) << c.name;
        EXPECT_TRUE(added.identData->contains("Flastms")) << c.name;
        EXPECT_TRUE(added.species.isEmpty());
    }
    // An empty list is valid as well: the new call takes index 0 and number 1.
    std::vector<CallMeasurements> none;
    EXPECT_EQ(addcall::insertCall(none, record, 3000), 0u);
    EXPECT_EQ(none.front().callNumber, 1);
}
