// The graphical filter: axis layout by rate, the gain curve of the poles, drag rules, the designer
// driven with the mouse, and the FFT block filter that keeps the sound in place.
#include "ToolsTestSupport.h"

#include "framework/OverviewLayer.h"
#include "sound/FFTSetupCache.h"
#include "support/TestSupport.h"
#include "tools/FilterView.h"
#include "tools/GraphicalFilter.h"
#include "tools/core/GraphicalFilterEngine.h"
#include "tools/core/TransformPlans.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace graphicalfilter;
using toolstest::FakeEditTarget;

namespace {

// Poles, pairs of a frequency and a level label, are followed from the axis they are drawn on to
// the samples they change. gainCurve turns them into 1024 gains, and curveFilter applies those to
// the spectrum of one block after another; plainCurveFilter here does the same sum in the simplest
// way and serves as the reference. The axis, curve and drag rules are tested as plain functions,
// and then the sheet and its view are driven with mouse events and run on a fake document.
std::vector<Pole> poles(std::initializer_list<std::pair<int64_t, const char*>> list)
{
    std::vector<Pole> out;
    for (const auto& [f, a] : list)
        out.push_back({f, QString::fromLatin1(a)});
    return out;
}

// Minor ticks carry no label worth comparing, so they are dropped here and checked only by the
// total count: 29 ticks with 14 labels at 500 kHz.
std::vector<int> labels(const std::vector<Tick>& ticks)
{
    std::vector<int> out;
    for (const Tick& t : ticks)
        if (t.major)
            out.push_back(t.labelKHz);
    return out;
}

// Qt tells the button that caused an event from the buttons held during it: a move has no causing
// button, and a release no longer lists the one let go. sendEvent delivers at once, so the
// widget's new state can be read straight after the call.
void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
        buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// The block filter as it reads plainly: each block's whole 2048-value result added into a running
// window of the sum, whose first 1024 values are final after each block.
std::optional<SoundContainer::Samples> plainCurveFilter(const SoundContainer& sound, std::span<const float> curve)
{
    const int64_t count = sound.sampleCount();
    const auto forward = FFTSetupCache::realForward(2048);
    FFTWBuffer<float> buffer {2048};
    // A real transform of 2048 values has 2048 / 2 + 1 = 1025 separate bins.
    FFTWBuffer<fftwf_complex> spectrum {1025};
    FFTWBuffer<float> out {2048};
    const std::span<const float> in = sound.channel(0);
    // The result starts as a copy of every channel, and only indexes below the first channel's
    // count are written, so a second channel passes through untouched.
    SoundContainer::Samples data = sound.copySoundData();
    std::vector<float> pending(2048, 0.0f);
    bool finite = true;
    auto put = [&](int64_t index, float v) {
        // A value that is not finite is noted and the loop goes on; the whole result is dropped at
        // the end.
        finite = finite && std::isfinite(v);
        data[size_t(index)] = v;
    };
    for (int64_t i = 0; i < count; i += 1024) {
        // The 1024 samples go in the middle with 512 zeros on each side, which gives the filter's
        // response room to spread both ways. Clearing the buffer for each block also removes old
        // samples behind a short last block.
        std::fill_n(buffer.data(), 2048, 0.0f);
        std::copy_n(in.begin() + i, std::min<int64_t>(1024, count - i), buffer.data() + 512);
        fftwf_execute_dft_r2c(const_cast<fftwf_plan>(forward.get()), buffer.data(), spectrum.data());
        for (int k = 0; k <= 1024; ++k) {
            // The spectrum has one bin more than the curve has gains. The top bin, at half the
            // sample rate, takes the gain of bin 0, so a curve that starts at 0 mutes both ends.
            const float g = k == 1024 ? curve[0] : curve[size_t(k)];
            spectrum.data()[k][0] *= g;
            spectrum.data()[k][1] *= g;
        }
        fftwf_execute_dft_c2r(transformplans::inverseReal2048(), spectrum.data(), out.data());
        // FFTW does not scale its transforms, so forward and inverse together multiply by 2048,
        // which is divided out here.
        for (int j = 0; j < 2048; ++j)
            pending[size_t(j)] += out.data()[j] * (1.0f / 2048.0f);
        // The window's first half covers i - 512 to i + 511. It is final now, because the next
        // block starts at i + 1024 and reaches back only to i + 512. Positions before the sound,
        // 512 of them in the first block, and past its end are dropped.
        for (int64_t j = 0; j < 1024; ++j)
            if (i - 512 + j >= 0 && i - 512 + j < count)
                put(i - 512 + j, pending[size_t(j)]);
        // The unfinished half moves to the front, so the window begins 512 before the next block,
        // and the emptied half is ready for that block's sum.
        std::copy(pending.begin() + 1024, pending.end(), pending.begin());
        std::fill(pending.begin() + 1024, pending.end(), 0.0f);
    }
    // The loop writes up to last + 511 and leaves the rest in the window. With 1537 samples the
    // last block starts at 1024, the loop ends at sample 1535, and sample 1536 comes from
    // pending[0].
    const int64_t last = ((count - 1) / 1024) * 1024;
    for (int64_t p = last + 512; p < count; ++p)
        put(p, pending[size_t(p - last - 512)]);
    if (!finite)
        return std::nullopt;
    return data;
}

} // namespace

TEST(GraphicalFilterAxis, ScaleTicksAndGridFollowTheRate)
{
    struct Case {
        double rate;
        int64_t maxFreq;
        size_t ticks;
        std::vector<int> labels;
        std::vector<int64_t> grid;
        int64_t firstPole;
    };
    // The scale is half the rate in whole kHz, at most 150: 44100 gives 22 and 1999 gives 0. The
    // grid has one line fewer than there are whole fives in the scale, so 22 / 5 = 4 gives 5, 10
    // and 15 and none at 20. A rate without a scale still gets four poles, from 1000 Hz up.
    const Case cases[] = {
        {500000, 150, 29, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140},
            {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100, 105,
                110, 115, 120, 125, 130, 135, 140, 145},
            10000},
        {44100, 22, 21, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, {5, 10, 15}, 1000},
        {250000, 125, 24, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
            {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100, 105,
                110, 115, 120},
            10000},
        {1999, 0, 0, {}, {}, 1000},
    };
    for (const Case& c : cases) {
        const int64_t m = maxFreqForRate(c.rate);
        EXPECT_EQ(m, c.maxFreq) << c.rate;
        const auto ticks = frequencyTicks(m, 660);
        EXPECT_EQ(ticks.size(), c.ticks) << c.rate;
        EXPECT_EQ(labels(ticks), c.labels) << c.rate;
        EXPECT_EQ(gridLinesKHz(m), c.grid) << c.rate;
        const auto initial = initialPoles(m);
        ASSERT_EQ(initial.size(), 4u);
        EXPECT_EQ(initial[0].freq, c.firstPole);
        EXPECT_EQ(initial[3].freq, 6 * c.firstPole);
        for (const Pole& p : initial)
            EXPECT_EQ(p.attent, QStringLiteral("0"));
    }
    // 44.1 kHz: ticks every kHz from 1 to 21.
    const auto ticks = frequencyTicks(22, 220);
    // A width of 220 for 22 kHz makes 10 points per kHz, so the ticks at 1 and 21 kHz stand at 10
    // and 210.
    EXPECT_DOUBLE_EQ(ticks.front().x, 10.0);
    EXPECT_DOUBLE_EQ(ticks.back().x, 210.0);
}

TEST(GraphicalFilterCurve, PolesMakeAPiecewiseLinearGain)
{
    // The initial poles are all "0": the curve is 1 everywhere.
    for (float g : gainCurve(initialPoles(150), 500000))
        ASSERT_EQ(g, 1.0f);
    // A pole at 0 Hz sits at position 10.
    const auto c = gainCurve(poles({{0, "-99"}, {125000, "0"}}), 500000);
    // The gain of "-99" is exactly 0 and holds from the curve's start up to the pole's position
    // 10. From there it rises to the second pole, at 125000 / 250000 × 1024 = 512, and stays at 1
    // after it.
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[10], 0.0f);
    EXPECT_GT(c[11], 0.0f);
    EXPECT_FLOAT_EQ(c[512], 1.0f);
    EXPECT_FLOAT_EQ(c[1023], 1.0f);
    // Below the first pole its gain, above the last the last's; an unknown label is level 6.
    const auto d = gainCurve(poles({{100000, "-6"}, {200000, "what"}}), 500000);
    EXPECT_FLOAT_EQ(d[0], 0.5f);
    // The unknown label counts as level 6, which doubles the amplitude, as "-6" halves it.
    EXPECT_FLOAT_EQ(d[1000], 2.0f);
    EXPECT_EQ(levelOf(QStringLiteral("what")), 6);
    // No poles at all is valid input and gives a flat curve, not an empty one.
    EXPECT_EQ(gainCurve({}, 500000), std::vector<float>(1024, 1.0f));
}

TEST(GraphicalFilterDrag, PolesStayInOrderAndOnTheScale)
{
    const auto p = initialPoles(150); // 10, 20, 40, 60 kHz
    const double w = 750, h = 350;    // 5 points per kHz, 50 per level
    struct Case {
        const char* name;
        int64_t selected;
        double x, y;
        int64_t freq;
        int level;
    };
    // A pole keeps 1 kHz away from its neighbours: x = 110 means 22 kHz, but the next pole is at
    // 20, so the first stops at 19. The last pole may go up to the scale's end, where 900 / 5 =
    // 180 becomes 150. Levels are y / 50, rounded and held within 0 to 6: 175 gives 3.5 and so 4,
    // and 400 gives 8 and so 6.
    const Case cases[] = {
        {"first to the left edge", 0, -40, 250, 0, 5},
        {"first onto the second", 0, 110, 250, 19000, 5},
        {"inner onto its left neighbour", 1, 20, 250, 11000, 5},
        {"inner past its right neighbour", 1, 400, 250, 39000, 5},
        {"inner between neighbours", 2, 150, 250, 30000, 5},
        {"last beyond the right edge", 3, 900, 250, 150000, 5},
        {"last onto its left neighbour", 3, 150, 250, 41000, 5},
        {"to the top", 2, 200, 400, 40000, 6},
        {"below the bottom", 2, 200, -30, 40000, 0},
        {"level rounds halves up", 2, 200, 175, 40000, 4},
    };
    for (const Case& c : cases) {
        const auto r = dragPole(p, c.selected, c.x, c.y, w, h, 150);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->freq, c.freq) << c.name;
        EXPECT_EQ(r->level, c.level) << c.name;
        // The handle snaps to its level's height and does not stay at the mouse's y.
        EXPECT_DOUBLE_EQ(r->handleY, c.level * 50.0) << c.name;
    }
    EXPECT_DOUBLE_EQ(dragPole(p, 0, -40, 0, w, h, 150)->handleX, 0.0);
    // Sideways the handle follows the mouse without rounding and is only held within its limits.
    EXPECT_DOUBLE_EQ(dragPole(p, 2, 151.5, 0, w, h, 150)->handleX, 151.5);
    EXPECT_FALSE(dragPole(p, -1, 10, 10, w, h, 150));
    EXPECT_FALSE(dragPole(p, 4, 10, 10, w, h, 150));
    EXPECT_FALSE(dragPole(p, 0, 10, 10, w, h, 0)); // below 2000 Hz: no scale, nothing moves
}

TEST(GraphicalFilterDesigner, DraggingAHandleWithTheMouseMovesItsPole)
{
    FakeEditTarget target(SoundContainer(SoundContainer::Samples(5000), 500000));
    GraphicalFilter sheet(target, &target.window);
    FilterView* view = sheet.designerView();
    // This size gives the same 5 points per kHz and 50 per level as the drag test. The plot is
    // measured from its lower left corner, so a widget y is 390 - (30 + plot y).
    view->resize(800, 390); // plot 750 × 350 from (40, 30)
    ASSERT_EQ(view->filterCurveControlLayers()->sublayers().size(), 4u);

    // The second handle (20 kHz, level 5) in widget coordinates, y down.
    const QPointF handle(40 + 100, 390 - (30 + 250));
    sendMouse(view, QEvent::MouseMove, handle, Qt::NoButton);
    // Moving over a handle with no button held must already mark it as under the mouse.
    EXPECT_TRUE(view->mouseOnLayer());
    sendMouse(view, QEvent::MouseButtonPress, handle, Qt::LeftButton);
    EXPECT_EQ(sheet.indexOfSelectedControlPoint(), 1);
    // The pointer goes to plot position (150, 350), which is 30 kHz and level 7. Level 6 is the
    // highest, so the pole becomes "+6" and its handle stops at y = 300, below the pointer.
    sendMouse(view, QEvent::MouseMove, QPointF(40 + 150, 390 - (30 + 350)), Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPointF(40 + 150, 390 - (30 + 350)), Qt::NoButton);
    EXPECT_EQ(sheet.filterPoles()[1].freq, 30000);
    EXPECT_EQ(sheet.filterPoles()[1].attent, QStringLiteral("+6"));
    const QRectF moved = view->filterCurveControlLayers()->sublayers()[1]->frame();
    EXPECT_DOUBLE_EQ(moved.center().x(), 150.0);
    EXPECT_DOUBLE_EQ(moved.center().y(), 300.0);

    sheet.resetFilter();
    EXPECT_EQ(sheet.filterPoles(), initialPoles(150));
    // A press beside every handle selects nothing new, and a drag then moves nothing.
    sheet.setIndexOfSelectedControlPoint(std::nullopt);
    // The point is at plot x 560, or 112 kHz, far from the last handle at 60 kHz. The selection
    // was cleared first, because a pole still selected from the earlier drag would follow this
    // one.
    sendMouse(view, QEvent::MouseButtonPress, QPointF(600, 100), Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, QPointF(650, 100), Qt::LeftButton);
    EXPECT_EQ(sheet.filterPoles(), initialPoles(150));
}

TEST(GraphicalFilterRun, FlatCurveKeepsTheSoundAndAClickStaysInPlace)
{
    const int rate = 500000;
    const SoundContainer noise(testsupport::noise(100000, 0.2f, 5), rate);
    // With each gain at 1 the overlapping blocks must add up to the input, both ends of the sound
    // included; the tolerance covers the rounding in the transforms.
    const auto flat = curveFilter(noise, std::vector<float>(1024, 1.0f));
    ASSERT_TRUE(flat);
    const auto& in = *noise.soundData();
    const auto& out = *flat->soundData();
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-5f) << i;

    // The clicks sit on the first sample, inside the first block, on the first sample of the
    // second, further on, and on the last sample. Real gains leave the phase alone, so the low
    // pass widens a click evenly to both sides and its peak must stay on the very same sample.
    for (int64_t j : {0, 700, 1024, 5000, 99999}) {
        SoundContainer::Samples click(100000, 0.0f);
        click[size_t(j)] = 1.0f;
        const auto low = curveFilter(SoundContainer(click, rate),
            gainCurve(poles({{20000, "0"}, {30000, "-99"}}), rate));
        ASSERT_TRUE(low);
        const auto& o = *low->soundData();
        const auto peak = std::max_element(o.begin(), o.end());
        EXPECT_EQ(peak - o.begin(), j);
    }
}

TEST(GraphicalFilterRun, SameSamplesAsThePlainBlockSum)
{
    // Every block boundary case: shorter than half a block, ends on and just past a block or a
    // half block, two channels (the second kept as it is), and a NaN that spoils the result.
    const int rate = 500000;
    const auto curve = gainCurve(poles({{15000, "-6"}, {30000, "+6"}, {90000, "-99"}}), rate);
    struct Case {
        int64_t perChannel;
        int channels;
        int64_t nanAt; // −1: none
    };
    // The sum's tail differs with the length: up to 512 samples there is none, 513 leaves one
    // sample for it, and 1537 does so after a second block. 4113 is 4 × 1024 + 17, which gives a
    // very short last block.
    for (const Case c : {Case {1, 1, -1}, Case {511, 1, -1}, Case {512, 1, -1}, Case {513, 1, -1},
                         Case {1024, 1, -1}, Case {1536, 1, -1}, Case {1537, 1, -1}, Case {4113, 2, -1},
                         Case {3000, 1, 2999}, Case {3000, 2, -1}}) {
        auto samples = testsupport::noise(c.perChannel * c.channels, 0.3f, 21);
        // A NaN reaches each bin of its block's spectrum and from there the output, so both
        // filters must return nothing, even with the NaN in the last sample.
        if (c.nanAt >= 0)
            samples[size_t(c.nanAt)] = std::numeric_limits<float>::quiet_NaN();
        const SoundContainer sound = toolstest::planarSound(samples, rate, c.channels);
        const auto expected = plainCurveFilter(sound, curve);
        const auto filtered = curveFilter(sound, curve);
        ASSERT_EQ(filtered.has_value(), expected.has_value()) << c.perChannel;
        if (!filtered)
            continue;
        const auto& out = *filtered->soundData();
        ASSERT_EQ(out.size(), expected->size()) << c.perChannel;
        // The bits are compared, not the values, so even 0 and -0 count as different. Float sums
        // depend on their order, so a change in the order in which curveFilter adds its blocks can
        // fail here although it sounds the same.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>((*expected)[i]))
                << c.perChannel << " × " << c.channels << " at " << i;
    }
}

TEST(GraphicalFilterRun, StopBandIsFortyDecibelsDown)
{
    const int rate = 500000;
    const auto curve = gainCurve(poles({{10000, "0"}, {20000, "0"}, {30000, "-99"}, {60000, "-99"}}),
        rate);
    struct Case {
        double frequency;
        double minDb;
        double maxDb;
    };
    // 50 kHz lies between the two "-99" poles, where the gain is 0. The output is still not
    // silent, because cutting a sine into blocks spreads some of it into bins that pass, so 40 dB
    // down is the demand. The -1000 leaves the lower side open.
    for (const Case c : {Case {50000, -1000, -40}, Case {10000, -1, 1}}) {
        const auto in = testsupport::sine(c.frequency, rate, 200000);
        const auto out = curveFilter(SoundContainer(in, rate), curve);
        ASSERT_TRUE(out);
        const double db = toolstest::levelDb(*out->soundData(), in);
        EXPECT_GE(db, c.minDb) << c.frequency;
        EXPECT_LE(db, c.maxDb) << c.frequency;
    }
}

TEST(GraphicalFilterRun, SheetFiltersTheFirstChannelAndEndsWithOne)
{
    struct Case {
        int64_t perChannel;
        int channels;
        int active;
    };
    // The three sounds are one block and a single sample, two channels with the second one active,
    // and no samples at all. The empty one must also end with 1 and count as one replacement.
    for (const Case c : {Case {1025, 1, 0}, Case {8000, 2, 1}, Case {0, 1, 0}}) {
        SoundContainer sound = toolstest::planarSound(
            testsupport::noise(c.perChannel * c.channels, 0.2f, 9), 500000, c.channels);
        sound.setActiveChannel(c.active);
        FakeEditTarget target(sound);
        GraphicalFilter sheet(target, &target.window);
        sheet.setFilterPoles(poles({{20000, "0"}, {30000, "-99"}}));
        sheet.filter();
        EXPECT_EQ(sheet.result(), 1);
        EXPECT_EQ(target.replaceCount, 1);
        const auto& in = *sound.soundData();
        const auto& out = *target.sound()->soundData();
        if (c.channels == 2) {
            // The first channel is filtered although channel 1 is active. This differs from the
            // filter sheet's methods, which write the active channel.
            EXPECT_FALSE(std::equal(in.begin(), in.begin() + c.perChannel, out.begin()));
            EXPECT_TRUE(std::equal(in.begin() + c.perChannel, in.end(), out.begin() + c.perChannel));
        }
        EXPECT_TRUE(toolstest::allFinite(*target.sound()));
    }
}

TEST(GraphicalFilterDesigner, ResolutionAndScreenshot)
{
    FakeEditTarget target(SoundContainer(SoundContainer::Samples(5000), 44100));
    GraphicalFilter sheet(target, &target.window);
    EXPECT_EQ(sheet.maxFreq(), 22);
    EXPECT_EQ(sheet.resolutionLabel()->text(), QStringLiteral("86"));
    sheet.resize(720, 440);
    sheet.show();
    // Pending layout and show events are handled first, so that the view has its final size when
    // it is grabbed.
    QApplication::processEvents();
    const QImage image = sheet.designerView()->grab().toImage();
    // The red curve runs through the plot at the level of "0" (5/7 of the plot height).
    const QRectF plot = sheet.designerView()->plotFrame();
    // The plot frame is measured from the bottom and image rows from the top, hence the
    // subtraction.
    const int y = int(std::lround(image.height() - (plot.y() + plot.height() * 5.0 / 7.0)));
    int red = 0;
    for (int x = int(plot.x()); x < int(plot.right()); ++x) {
        // The curve may fall a pixel above or below the computed row. The break counts each column
        // once, so the total can be held against the plot's width.
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor px = image.pixelColor(x, y + dy);
            if (px.red() > 150 && px.green() < 100 && px.blue() < 100) {
                ++red;
                break;
            }
        }
    }
    EXPECT_GT(red, int(plot.width() * 0.9));
    const QString dir = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    // No file is written unless the environment variable names a folder.
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(sheet.grab().save(dir + QStringLiteral("/graphical-filter.png")));
    }
}

TEST(GraphicalFilterDesigner, BelowTwoThousandHertzThereIsNoScaleAndNothingMoves)
{
    FakeEditTarget target(SoundContainer(SoundContainer::Samples(3000, 0.1f), 1000));
    GraphicalFilter sheet(target, &target.window);
    EXPECT_EQ(sheet.maxFreq(), 0);
    FilterView* view = sheet.designerView();
    view->resize(400, 240);
    const QImage image = view->grab().toImage(); // draws without a scale
    EXPECT_FALSE(image.isNull());
    const auto before = sheet.filterPoles();
    // A handle is selected first, so that the refused drag is due to the missing scale and not to
    // a missing selection.
    sheet.setIndexOfSelectedControlPoint(0);
    EXPECT_FALSE(sheet.dragSelectedPole(100, 100, 350, 200));
    EXPECT_EQ(sheet.filterPoles(), before);
    // Half the rate is 500 Hz here, while the poles for an empty scale start at 1000 Hz and so lie
    // past the curve's end. The run must still finish with finite samples.
    sheet.filter();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_TRUE(toolstest::allFinite(*target.sound()));
}
