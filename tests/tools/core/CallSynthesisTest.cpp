// The call generator's design model and its synthesis at 500 kHz.

#include "tools/core/CallGeneratorInterfaces.h"
#include "tools/core/QZCallGeneratorModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace callsynthesis;

namespace {

// A view 1000 points wide over 100 ms: 10 points per ms; y is 3 points per kHz.
SynthesisInput design(QPointF start, QPointF end, std::vector<callMarker> points = {}, int envelope = 6)
{
    SynthesisInput in;
    in.callStart = start;
    in.callEnd = end;
    in.controlPoints = std::move(points);
    // On this scale a tenth of x is the time in ms: 37.5 points are 3.75 ms, or 1875 samples at
    // 500 kHz.
    in.viewWidth = 1000;
    in.timeBase = 100;
    // The default of 6 gives the unfaded sound that EnvelopesAndFades takes as its reference.
    in.envelope = envelope;
    return in;
}

callMarker linearAt(double x, double y)
{
    return callMarker {QPointF(x, y), MarkerType::linear, {}};
}

// The frequency (Hz) of a sine around sample i, from the spacing of its upward zero crossings.
double frequencyNear(const std::vector<float>& s, size_t i, size_t span = 200)
{
    std::vector<double> crossings;
    // The bound keeps s[k + 1] inside the vector even when the window reaches past its end.
    // Counting 0 as below and only larger values as above finds a sample of exactly 0 once and
    // keeps the divisor positive. The crossing lies on the straight line between the two samples:
    // -0.2 followed by 0.3 gives k + 0.4.
    for (size_t k = i; k + 1 < std::min(s.size(), i + span); ++k)
        if (s[k] <= 0 && s[k + 1] > 0)
            crossings.push_back(double(k) - s[k] / (s[k + 1] - s[k]));
    // One crossing encloses no period. The 0 lies far outside the callers' tolerances, so a silent
    // stretch fails their checks.
    if (crossings.size() < 2)
        return 0;
    // n crossings enclose n - 1 periods. At 40 kHz a period is 12.5 samples, so nine crossings
    // span 100 samples: 500000 × 8 / 100 = 40000.
    return 500000.0 * double(crossings.size() - 1) / (crossings.back() - crossings.front());
}

// Keeps the position of each marker the model adds, in order of adding, so that a test can compare
// their number with the model's points. Marker type and handles are dropped, and the drawing calls
// do nothing.
class FakeView : public CallGeneratorDesignView {
public:
    std::vector<QPointF> markers;
    int cleared = 0;
    void addMarker(const QPointF& p, MarkerType, const std::vector<QPointF>&) override { markers.push_back(p); }
    // There is no range check: an index without a marker, such as -1, is undefined behaviour here,
    // so the model may pass only the index of a marker it has added.
    void removeMarker(int index) override { markers.erase(markers.begin() + index); }
    void removeLineLayer() override {}
    void hideControlHandles() override {}
    void removeAllMarkers() override
    {
        markers.clear();
        ++cleared;
    }
    void redrawCallLine() override {}
    QSizeF frameSize() const override { return {1000, 300}; }
};

// Logs the calls in order, so that one comparison checks which steps ran, in what sequence and
// with which end code. Setting accept to false plays a clipboard that refuses the sound.
class FakeHost : public CallGeneratorHost {
public:
    bool accept = true;
    std::vector<float> clipboard;
    std::vector<std::string> log;
    bool writePastedSound(const std::vector<float>& s) override
    {
        log.push_back("write");
        // A refused sound leaves the earlier clipboard as it was, though the attempt is already in
        // the log.
        if (accept)
            clipboard = s;
        return accept;
    }
    void beep() override { log.push_back("beep"); }
    void cutSound() override { log.push_back("cut"); }
    void paste() override { log.push_back("paste"); }
    void endSheet(int code) override { log.push_back("end " + std::to_string(code)); }
};

} // namespace

// The length is cut to whole milliseconds of 500 samples, not rounded: 129 points are 12.9 ms,
// which gives 12 × 500 = 6000 samples, and 9.9 points are 0.99 ms, which gives none.
TEST(CallSynthesis, LengthIsWholeMilliseconds)
{
    struct Case {
        double endX;
        size_t samples;
    } cases[] = {{129, 6000}, {40, 2000}, {9.9, 0}, {100.1, 5000}};
    for (const Case& c : cases)
        EXPECT_EQ(synthesize(design({0, 150}, {c.endX, 150})).size(), c.samples) << c.endX;
    // A view of width 0 has no scale from points to milliseconds; the result must be empty, not a
    // length from a division by zero.
    SynthesisInput noView = design({0, 150}, {100, 150});
    noView.viewWidth = 0;
    EXPECT_TRUE(synthesize(noView).empty());
}

// The expected values follow frequency × 32768 / 500000, truncated and held between 0 and 32767.
// 500 kHz would give 32768, one too many. 1e12 and NaN have no valid int conversion, so they must
// be caught before the cast.
TEST(CallSynthesis, TableSteps)
{
    EXPECT_EQ(steps(50000), 3276); // y = 150: 50 kHz, trunc(3276.8)
    EXPECT_EQ(steps(0), 0);
    EXPECT_EQ(steps(-5000), 0);
    EXPECT_EQ(steps(500000), 32767);
    EXPECT_EQ(steps(1e12), 32767);
    EXPECT_EQ(steps(std::nan("")), 0);
}

TEST(CallSynthesis, LinearPointsAreReachedAtWholeMilliseconds)
{
    // Start 80 kHz; points of 40 kHz at 3.75 ms and 60 kHz at 7.25 ms, end at 10 ms.
    std::vector<int> trace;
    // The trace holds the table step of each sample, which shows jumps that the sine would hide.
    // The second sweep starts at sample 1501, well before its point's own 1875, and still runs at
    // 3625, where it has climbed past 60 kHz; sample 3626 then falls back to exactly that.
    const auto s = synthesize(design({0, 240}, {100, 90}, {linearAt(37.5, 120), linearAt(72.5, 180)}), &trace);
    ASSERT_EQ(s.size(), 5000u);
    ASSERT_EQ(trace.size(), 5000u);
    EXPECT_EQ(trace[0], steps(80000));
    // Sample 1500 is the last of the first segment's sweep (1500 of its 1875 samples); from 1501
    // on the frequency starts again at the first point's own 40 kHz.
    EXPECT_EQ(trace[1500], steps(80000 - 40000.0 * 1500 / 1875));
    EXPECT_EQ(trace[1501], steps(40000));
    // The second point counts from sample 3625 = trunc(7.25 ms × 500).
    EXPECT_GT(trace[3625], steps(60000));
    EXPECT_EQ(trace[3626], steps(60000));
    // The sine follows the steps.
    EXPECT_NEAR(frequencyNear(s, 1510, 100), 40000, 1500);
}

TEST(CallSynthesis, SweepWithoutPointsStopsShortOfTheEnd)
{
    // 12.9 ms from 90 to 30 kHz: 6000 samples, the step from the untruncated 6450.
    const auto s = synthesize(design({0, 270}, {129, 90}));
    ASSERT_EQ(s.size(), 6000u);
    // The window's middle, sample 5900, should be near 90000 - 54884 = 35116 Hz. A sweep fitted to
    // the 6000 samples would already be down at 31000 Hz there, outside the tolerance.
    EXPECT_NEAR(frequencyNear(s, 5800, 200), 90000 - 60000.0 * 5900 / 6450, 1500);
}

TEST(CallSynthesis, EnvelopesAndFades)
{
    struct Case {
        int envelope;
        double endX;
        size_t fade; // samples until the factor reaches 1
    } cases[] = {{0, 40, 128}, {1, 40, 256}, {1, 50, 1024}};
    // Envelope 1 appears twice because its fade depends on the length: 256 samples in a sound of
    // 2000, 1024 in one of 2500.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.envelope);
        SynthesisInput in = design({0, 150}, {c.endX, 150}, {}, c.envelope);
        const auto faded = synthesize(in);
        in.envelope = 6;
        const auto plain = synthesize(in);
        ASSERT_EQ(faded.size(), plain.size());
        EXPECT_EQ(faded.front(), 0.0f);
        EXPECT_EQ(faded.back(), 0.0f);
        const size_t n = plain.size();
        // Exact equality holds because a factor of 1 leaves a float unchanged. The next line
        // checks the mirrored position: with n = 2000 and a fade of 256 that is sample 1743.
        EXPECT_EQ(faded[c.fade], plain[c.fade]);
        EXPECT_EQ(faded[n - 1 - c.fade], plain[n - 1 - c.fade]);
        // Inside the fade the sound may not be louder than the plain one. The small addend lets
        // the strict comparison pass where both samples are 0.
        EXPECT_LT(std::abs(faded[c.fade / 2 + 7]), std::abs(plain[c.fade / 2 + 7]) + 1e-7f);
    }
    const int64_t n = 2000;
    EXPECT_FLOAT_EQ(envelopeFactor(2, 0, n), 0.0f);
    EXPECT_FLOAT_EQ(envelopeFactor(2, n - 1, n), 0.0f);
    EXPECT_FLOAT_EQ(envelopeFactor(3, (n - 1) / 2, n), 1.0f);
    EXPECT_FLOAT_EQ(envelopeFactor(4, 0, n), 1.0f / 256);
    EXPECT_FLOAT_EQ(envelopeFactor(4, 255, n), 1.0f);
    // Envelope 5 is no mirror image of 4: it is at 255/256 at sample 1744, at 1 on 1745, and ends
    // on 1/128, twice the value 4 starts with.
    EXPECT_FLOAT_EQ(envelopeFactor(5, n - 256, n), 255.0f / 256);
    EXPECT_FLOAT_EQ(envelopeFactor(5, n - 255, n), 1.0f);
    EXPECT_FLOAT_EQ(envelopeFactor(5, n - 1, n), 1.0f / 128);
    // An envelope number without a fade of its own leaves the sample as it is.
    EXPECT_FLOAT_EQ(envelopeFactor(9, 17, n), 1.0f);
}

TEST(CallSynthesis, FaultyDesignsStayInsideTheTable)
{
    // Beyond 500 kHz, below 0, a zero-width segment and a Bezier curve through 0 Hz: no read
    // outside the table (the sanitizers watch), finite samples.
    const std::vector<SynthesisInput> designs {
        design({0, 2000}, {50, 2400}),
        design({0, 90}, {50, -600}),
        design({0, 240}, {60, 90}, {linearAt(20, 150), linearAt(20, 120)}),
        design({0, 240}, {60, 90}, {callMarker {QPointF(30, 0), MarkerType::quadratic, {QPointF(20, -50)}}}),
        design({0, 240}, {60, 90}, {callMarker {QPointF(0, 0), MarkerType::cubic, {QPointF(0, 0), QPointF(0, 0)}}}),
    };
    for (size_t i = 0; i < designs.size(); ++i) {
        const auto s = synthesize(designs[i]);
        EXPECT_FALSE(s.empty()) << i;
        // ASSERT leaves the test at the first bad sample, so a faulty design does not report
        // thousands of them.
        for (float v : s)
            ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 1.0f) << i;
    }
}

TEST(CallSynthesis, AddingRemovingAndClearingPoints)
{
    QZCallGeneratorModel model;
    FakeView view;
    model.setView(&view);
    EXPECT_FALSE(model.addControlPoint(1)); // no markers yet
    model.setCallStart(QPointF(0, 150));
    model.setCallEnd(QPointF(80, 150));
    EXPECT_FALSE(model.addControlPoint(4));
    EXPECT_FALSE(model.addControlPoint(1, false));
    // Each new point lands halfway between the last point, or the start, and the end: 40, then (40
    // + 80) / 2 = 60, then 70. The handles expected below sit 10 points from their own point in x
    // and y.
    for (int kind : {1, 2, 3})
        EXPECT_TRUE(model.addControlPoint(kind));
    ASSERT_TRUE(model.controlPoints());
    const auto& points = *model.controlPoints();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].pos->x(), 40);
    EXPECT_EQ(points[1].pos->x(), 60);
    EXPECT_EQ(points[2].pos->x(), 70);
    EXPECT_EQ(points[1].controlPoints, std::vector<QPointF>({QPointF(50, 140)}));
    EXPECT_EQ(points[2].controlPoints, std::vector<QPointF>({QPointF(60, 140), QPointF(80, 160)}));
    // The point added last is selected. Comparing with an optional makes a missing index fail as
    // well; "none selected" is -1, not an empty optional.
    EXPECT_EQ(model.indexOfSelectedControlPoint(), std::optional<int>(2));
    EXPECT_EQ(view.markers.size(), 3u);

    model.clearCall();
    EXPECT_FALSE(model.controlPoints());
    EXPECT_FALSE(model.callStart());
    EXPECT_EQ(model.indexOfSelectedControlPoint(), std::optional<int>(-1));
    EXPECT_TRUE(view.markers.empty());

    // Removing the only point leaves no array; the next point is halfway again.
    model.setCallStart(QPointF(0, 150));
    model.setCallEnd(QPointF(80, 150));
    model.addControlPoint(1);
    model.removeSelectedControlPoint();
    EXPECT_FALSE(model.controlPoints());
    EXPECT_EQ(model.indexOfSelectedControlPoint(), std::optional<int>(-1));
    // Passing the index -1 on to the view would make FakeView erase in front of its first marker.
    model.removeSelectedControlPoint(); // nothing selected: nothing happens
    model.addControlPoint(1);
    EXPECT_EQ(model.controlPoints()->front().pos->x(), 40);
}

TEST(CallSynthesis, HandOverToClipboardAndDocument)
{
    QZCallGeneratorModel model;
    FakeView view;
    FakeHost host;
    model.setView(&view);
    model.setHost(&host);
    model.setCallStart(QPointF(0, 150));
    model.setCallEnd(QPointF(40, 150));
    CallDesignSettings settings = model.settings();
    settings.amplitude = 50;
    model.setSettings(settings);

    // Code 0 only fills the clipboard and ends the sheet; the document is neither cut nor pasted
    // into.
    EXPECT_TRUE(model.createSoundRepresentation(0));
    EXPECT_EQ(host.log, (std::vector<std::string> {"write", "end 0"}));
    EXPECT_EQ(host.clipboard.size(), 2000u);

    host.log.clear();
    settings.overwrite = true;
    model.setSettings(settings);
    // Code 1 also pastes, and overwrite puts a cut before the paste. The write comes first, so a
    // refused sound cannot cost the user the selection. The sheet ends with 0 here too.
    EXPECT_TRUE(model.createSoundRepresentation(1));
    EXPECT_EQ(host.log, (std::vector<std::string> {"write", "cut", "paste", "end 0"}));

    host.log.clear();
    host.accept = false;
    // After a refusal the log stops at the beep: nothing is cut or pasted, and the sheet is not
    // ended.
    EXPECT_FALSE(model.createSoundRepresentation(1));
    EXPECT_EQ(host.log, (std::vector<std::string> {"write", "beep"}));
}
