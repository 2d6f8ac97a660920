/*
 * Draws a time strip in two layers, the scale above the call bars, and turns clicks on it into a
 * selected call or a magnifier command. The layers keep their pictures, so a state change reaches
 * the screen through setNeedsDisplay plus an update of the view, which redraw bundles. When the
 * call layer paints, drawCalls has updateBars refresh the cached spans, bars and merged runs,
 * hands the bars to the view as call rectangles, and lays out the labels if they were dropped.
 * Bars keep the index order of the document's calls, so the call under the mouse and the selected
 * call index straight into them.
 */
#include "app/QZTimeAxisViewController.h"

#include "app/QZTimeOverview.h"
#include "app/SoundDocument.h"
#include "framework/OverviewScrollArea.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
const QColor kCallGreen = QColor::fromRgbF(0.443f, 0.614f, 0.094f);
// Height of the opaque strip behind the tick labels, measured from the bottom because y runs
// upwards in the layers. The call bars lie at the other edge, from H - 14 to H - 2.
constexpr double kTimeBandHeight = 17;

// Text at (x, y) in a painter whose y runs upwards.
void drawTextUp(QPainter& painter, double x, double y, const QString& text)
{
    painter.save();
    // Moving the origin to the text's start before flipping makes the glyphs turn about their own
    // baseline. Flipping alone would also negate y and put the text outside the strip.
    painter.translate(x, y);
    painter.scale(1, -1);
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}
} // namespace

// The view must not be null here: it is used at once, while later methods check m_view before use.
// Both layers fill the root layer and resize with it, so the paint methods read the current width
// and height from the layer they are given.
QZTimeAxisViewController::QZTimeAxisViewController(QZTimeOverview* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_timeLayer(OverviewLayer::create(QStringLiteral("timeLayer")))
    , m_callLayer(OverviewLayer::create(QStringLiteral("callLayer")))
{
    view->setDelegate(this);
    const auto& root = view->rootLayer();
    root->setBorder(1, Qt::darkGray);
    for (const auto& layer : {m_timeLayer, m_callLayer}) {
        layer->setFrame(root->bounds());
        layer->setMasksToBounds(true);
        layer->setAutoresizes(true);
        root->addSublayer(layer);
    }
    m_callLayer->setZPosition(-1); // below the time layer
    // Moving cursor lines repaint parts of the strip: the layers keep their pictures meanwhile.
    m_timeLayer->setKeepsPicture(true);
    m_callLayer->setKeepsPicture(true);
    m_timeLayer->setPaintCallback(
        [this](QPainter& painter, const OverviewLayer& layer) { drawTime(painter, layer); });
    m_callLayer->setPaintCallback(
        [this](QPainter& painter, const OverviewLayer& layer) { drawCalls(painter, layer); });
}

QZTimeAxisViewController::~QZTimeAxisViewController()
{
    qInfo("Deinit QZTimeAxisViewController");
}

QZTimeOverview* QZTimeAxisViewController::view() const
{
    return m_view;
}

SoundDocument* QZTimeAxisViewController::document() const
{
    return m_document;
}

void QZTimeAxisViewController::setDocument(SoundDocument* document)
{
    m_document = document;
}

void QZTimeAxisViewController::setMouseOnCall(std::optional<int64_t> index)
{
    // An unchanged index returns early, so mouse moves within one call, or within a gap, cause no
    // repaint. An empty index means no call is under the mouse.
    if (index == m_mouseOnCall)
        return;
    m_mouseOnCall = index;
    redraw();
}

// Drops the view's call rectangles and the label layout. drawCalls reuses that layout while
// m_labelled is set, so changed species or a changed strip width show in the labels only after
// this has run.
void QZTimeAxisViewController::clearCallLabels()
{
    if (m_view)
        m_view->clearCallRects();
    m_labels.clear();
    m_labelled = false;
    // The rectangles and labels come back with the next drawing of the call layer.
    m_callLayer->setNeedsDisplay();
    if (m_view)
        m_view->update();
}

void QZTimeAxisViewController::redraw()
{
    m_timeLayer->setNeedsDisplay();
    m_callLayer->setNeedsDisplay();
    if (m_view)
        m_view->update();
}

// A call under the mouse takes precedence, and `option` is then ignored. Elsewhere an option click
// opens or moves the magnifier at the clicked fraction of the strip (x 300 of 1200 gives 0.25),
// and a plain click passes -1, which closes it.
void QZTimeAxisViewController::clicked(const QPointF& p, bool option)
{
    SoundDocument* doc = m_document;
    if (!doc)
        return;
    if (!m_mouseOnCall) {
        const double width = m_view ? m_view->frameWidth() : 0.0;
        showWaveMagnifier(option && width > 0 ? p.x() / width : -1.0);
        return;
    }
    const int64_t index = *m_mouseOnCall;
    doc->setSelectedCall(index);
    doc->updateCallInfoPanel(int(index), false);
}

// Smallest multiple of 5 ms that puts at most ten intervals in the visible width. With 1000 points
// at 0.5 points per ms, 2000 ms are visible and the loop stops at 200.
double QZTimeAxisViewController::tickInterval(double visibleWidth, double pointsPerMs)
{
    double interval = 5;
    // An infinite quotient would never fall to 10 and the loop would not end.
    if (!(pointsPerMs > 0) || !std::isfinite(visibleWidth / pointsPerMs))
        return interval;
    while ((visibleWidth / pointsPerMs) / interval > 10)
        interval += 5;
    return interval;
}

// The duration picks the form: above one minute m:ss, above five seconds plain seconds with " s",
// otherwise milliseconds with one decimal, where the computed decimals go unused. For 61500 ms at
// a 500 ms interval there is one decimal, so 615 tenths split into 61 s and 5, giving "1:01.5" in
// a long recording.
QString QZTimeAxisViewController::timeLabel(double ms, double durationMs, double intervalMs)
{
    // As many decimals of a second as the tick interval needs: labels one interval apart always
    // read differently, and each reads its own time.
    const auto interval = int64_t(std::llround(intervalMs));
    const int decimals = interval <= 0 ? 3
        : interval % 1000 == 0         ? 0
        : interval % 100 == 0          ? 1
        : interval % 10 == 0           ? 2
                                       : 3;
    const auto scale = int64_t(std::llround(std::pow(10.0, decimals)));
    // Whole units of the last shown decimal, so that rounding never carries a label across a
    // minute or a second boundary on its own.
    const int64_t units = std::llround(ms / 1000.0 * double(scale));
    const int64_t wholeSeconds = units / scale;
    const int64_t fraction = units % scale;
    auto withFraction = [&](const QString& head) {
        if (decimals == 0)
            return head;
        // The zero padding keeps the place value: 5 hundredths must read ".05", not ".5".
        return head + QLatin1Char('.')
            + QStringLiteral("%1").arg(fraction, decimals, 10, QLatin1Char('0'));
    };
    if (durationMs > 60000)
        return withFraction(QStringLiteral("%1:%2")
                                .arg(wholeSeconds / 60)
                                .arg(wholeSeconds % 60, 2, 10, QLatin1Char('0')));
    if (durationMs > 5000)
        return withFraction(QString::number(wholeSeconds)) + QStringLiteral(" s");
    return QString::number(float(ms), 'f', 1);
}

void QZTimeAxisViewController::drawTime(QPainter& painter, const OverviewLayer& layer) const
{
    const SoundDocument* doc = m_document;
    if (!doc || !doc->mySoundContainer() || !m_view)
        return;
    const audioHeader& h = doc->mySoundContainer()->header();
    const double C = double(h.sampleCount);
    const double R = double(h.realTimeRate());
    const double W = layer.bounds().width();
    const double H = layer.bounds().height();
    const QPalette& palette = m_view->palette();
    // The background is painted before the checks below, so a recording without samples or rate
    // still shows an empty band.
    painter.fillRect(QRectF(0, 0, W, kTimeBandHeight), palette.color(QPalette::Window));
    if (C <= 0 || R <= 0)
        return;
    const float D = float(C / R * 1000.0);
    const float P = float(W / (C * 1000.0 / R));
    if (!(D > 0) || !(P > 0))
        return;
    // The interval follows the width on screen, not that of the whole strip, so zooming in gives
    // finer ticks.
    const double visibleWidth
        = m_view->scrollArea() ? m_view->scrollArea()->width() : m_view->width();
    const double I = tickInterval(visibleWidth, P);
    // Five steps per labelled tick. The interval is a multiple of 5, so each step is a whole
    // number of milliseconds and the remainder test for major ticks is exact.
    const double e = I / 5;
    // Only the ticks of the part that is drawn: a long strip has millions of them.
    const QRectF part = overviewlayer::visiblePart(painter, layer.bounds());
    const auto firstStep = int64_t(std::max(0.0, std::floor((part.left() - 1) / P / e)));
    const auto lastStep = int64_t(std::ceil((part.right() + 60) / P / e));
    QPainterPath ticks;
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::WindowText));
    const int major = int(I);
    for (int64_t k = firstStep; k <= lastStep; ++k) {
        const double t = double(k) * e;
        // No tick is drawn at or past the end of the recording, even where the strip's part
        // reaches further.
        if (t >= D)
            break;
        const double x = P * t;
        const bool isMajor = major > 0 && int64_t(t) % major == 0;
        const double tickHeight = isMajor ? H : 5;
        if (isMajor)
            drawTextUp(painter, x + 2, 8 - 6, timeLabel(t, D, I));
        ticks.moveTo(x, 0);
        ticks.lineTo(x, tickHeight);
    }
    painter.strokePath(ticks, QPen(palette.color(QPalette::Disabled, QPalette::WindowText), 1));
    // Drawn last, so the mark lies over the band and the ticks.
    drawMagnifierMark(painter, layer);
}

// Rebuilds the cached geometry when its inputs changed. The caller must have made sure that there
// are calls and a sound with a positive sample count and rate, since both are divided by here.
void QZTimeAxisViewController::updateBars(const SoundDocument& doc, double W, double H)
{
    const audioHeader& h = doc.mySoundContainer()->header();
    const double C = double(h.sampleCount);
    const double R = double(h.realTimeRate());
    const auto& calls = *doc.callMeasures();
    const uint64_t generation = doc.callsModel().callsGeneration();
    if (m_spansOf == &calls && m_spansGeneration == generation && m_spans.size() == calls.size()
        && m_barsWidth == W && m_barsHeight == H && m_barsSamples == C && m_barsRate == R)
        return;
    // The spans depend on the calls alone. A new strip size or sound header recomputes the bars
    // from them without reading every call's values again.
    if (m_spansOf != &calls || m_spansGeneration != generation || m_spans.size() != calls.size()) {
        m_spans.clear();
        m_spans.reserve(calls.size());
        for (const CallMeasurements& call : calls)
            m_spans.push_back({call.value(CallValue::Startsample), call.value(CallValue::Size)});
        m_spansOf = &calls;
        m_spansGeneration = generation;
    }
    m_barsWidth = W;
    m_barsHeight = H;
    m_barsSamples = C;
    m_barsRate = R;
    const double P = W / (C * 1000.0 / R);
    m_bars.clear();
    m_bars.reserve(m_spans.size());
    for (const CallSpan& span : m_spans) {
        // With W 1000, 500000 samples and a rate of 250000, the strip covers 2000 ms at 0.5 points
        // per ms. A call starting at sample 125000 gets x 250; 8 ms make it 4 wide, and 1 ms would
        // give 0.5, raised to 1.
        const double x = W * (double(span.startSample) / C);
        // A short call on a long strip would be narrower than a pixel and vanish: one at least.
        m_bars.emplace_back(x, H - 14, std::max(P * span.sizeMs, 1.0), 12);
    }
    // The green bars that overlap are filled as one (the same pixels): on a long recording
    // thousands of calls share a few pixels, and a paint fills only the runs in its part.
    std::vector<std::pair<double, double>> spans;
    spans.reserve(m_bars.size());
    for (const QRectF& bar : m_bars)
        spans.emplace_back(bar.left(), bar.right());
    // Merging looks only at the last run, so the spans must ascend by left edge. The bars
    // themselves stay in call order, because they are looked up by call index.
    if (!std::is_sorted(spans.begin(), spans.end()))
        std::sort(spans.begin(), spans.end());
    m_greenRuns.clear();
    for (const auto& [left, right] : spans) {
        // Touching bars join as well: 10-14, 12-20 and 20-22 become 10-22. The larger right end is
        // kept because a bar may lie wholly inside the run. The runs end up disjoint and
        // ascending, which the binary search in drawCalls relies on.
        if (!m_greenRuns.empty() && left <= m_greenRuns.back().second)
            m_greenRuns.back().second = std::max(m_greenRuns.back().second, right);
        else
            m_greenRuns.emplace_back(left, right);
    }
    m_barsGiven = false;
}

void QZTimeAxisViewController::drawCalls(QPainter& painter, const OverviewLayer& layer)
{
    SoundDocument* doc = m_document;
    if (!doc || !doc->hasCalls() || !doc->mySoundContainer() || !m_view)
        return;
    const audioHeader& h = doc->mySoundContainer()->header();
    if (h.sampleCount <= 0 || h.realTimeRate() <= 0)
        return;
    const double W = layer.bounds().width();
    const double H = layer.bounds().height();
    updateBars(*doc, W, H);
    const auto& calls = *doc->callMeasures();
    // The count check notices that clearCallLabels has emptied the view's rectangles although the
    // bars did not change.
    if (!m_barsGiven || m_view->callRects().size() != m_bars.size()) {
        m_view->setCallRects(m_bars);
        m_barsGiven = true;
    }

    QFont font = painter.font();
    font.setPixelSize(11);
    if (!m_labelled) {
        m_labels.clear();
        const QFontMetricsF metrics(font);
        // Far enough left that a first label at x 0 passes the spacing test below, as long as it
        // is narrower than 300.
        double lastShown = -100;
        for (size_t k = 0; k < calls.size(); ++k) {
            const CallMeasurements& call = calls[k];
            if (call.species.isEmpty())
                continue;
            const QRectF& bar = m_bars[k];
            const QString text
                = call.species + QLatin1Char(' ') + QString::number(int(call.speciesProb * 100));
            const double width = metrics.boundingRect(QRectF(0, 0, 100, 16), 0, text).width();
            const double x = bar.left();
            // The bar's own width, not the pixel it is drawn at least.
            const double w = W / (double(h.sampleCount) * 1000.0 / double(h.realTimeRate()))
                * m_spans[k].sizeMs;
            Label label {QRectF(x + w, 16, width, 16), text, false};
            // A label is shown when its bar starts more than a third of the label's width after
            // the bar of the last shown one. At width 60 with the last at 100, a call at 115 stays
            // unlabelled and one at 121 is labelled.
            if (x - lastShown > width / 3) {
                label.shown = true;
                lastShown = x;
            }
            m_labels.push_back(label);
        }
        m_labelled = true;
    }

    // Only the part being drawn: the runs that reach into it, then the red bars over them.
    const QRectF part = overviewlayer::visiblePart(painter, layer.bounds());
    const double left = part.left() - 1;
    const double right = part.right() + 1;
    // Finds the first run that does not end before the drawn part; the loop then stops at the
    // first run starting beyond it.
    auto run = std::lower_bound(m_greenRuns.begin(), m_greenRuns.end(), left,
        [](const std::pair<double, double>& r, double x) { return r.second < x; });
    for (; run != m_greenRuns.end() && run->first <= right; ++run)
        painter.fillRect(QRectF(run->first, H - 14, run->second - run->first, 12), kCallGreen);
    const std::optional<int> selected = doc->selectedCall();
    // The bounds check matters because either index may be empty or point past the current calls.
    for (const std::optional<int64_t> red :
        {m_mouseOnCall, selected ? std::optional<int64_t>(*selected) : std::optional<int64_t>()})
        if (red && *red >= 0 && size_t(*red) < m_bars.size())
            painter.fillRect(m_bars[size_t(*red)], QColor(Qt::red));

    painter.setFont(font);
    painter.setPen(kCallGreen);
    for (const Label& label : m_labels)
        if (label.shown && label.frame.left() <= right && label.frame.right() >= left)
            drawTextUp(painter, label.frame.left(), label.frame.top() + 3, label.text);
}
