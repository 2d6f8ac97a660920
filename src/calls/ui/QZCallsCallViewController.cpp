/*
 * Draws calls as small squares whose pixel positions are worked out once and then kept in a
 * canvas. Replacing the list, or any change signal of the table model, drops the canvas, and the
 * next paint builds it again through buildCanvas. A new selection leaves the canvas standing:
 * markSelected adjusts its per-pixel counters and paintPixel turns them into colours. Reference
 * calls and the frame go into a second image that render fills when it is empty. After the number
 * of calls changes, reloadCallLayers has to run so that layers and time scale match the list.
 */
#include "calls/ui/QZCallsCallViewController.h"
#include "calls/CallsDisposal.h"

#include "calls/CallDensityGrid.h"

#include <QPainter>

#include <array>
#include <cmath>
#include <limits>

namespace {

// The number after "REF" (or the whole name), no value when it is not a number.
std::optional<int> layerNumber(QString name, bool reference)
{
    // "REF3" becomes 3, while a bare "REF" leaves an empty string and gives no value. Zero and
    // negative numbers pass here, so callers check the range.
    if (reference)
        name.remove(QStringLiteral("REF"));
    bool ok = false;
    const int n = name.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QColor lightGray()
{
    return QColor(170, 170, 170);
}

} // namespace

QZCallsCallViewController::QZCallsCallViewController(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    // Qt does not clear the widget before a paint, so render has to cover all of it; the calls
    // image does, being opaque and as large as the view.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QZCallsCallViewController::setCalls(const std::vector<CallMeasurements>& calls)
{
    shareCalls(std::make_shared<const std::vector<CallMeasurements>>(calls));
}

void QZCallsCallViewController::showCallsOf(const CallTableModel* model)
{
    // Has to come before m_model is set: it disconnects the model shown so far, clears m_model and
    // leaves an empty list behind it.
    shareCalls(nullptr);
    m_model = model;
    if (!model)
        return;
    // The squares were placed from the list as it stood: any change of it places them again.
    using View = QZCallsCallViewController;
    connect(model, &CallTableModel::modelReset, this, &View::invalidate, Qt::UniqueConnection);
    connect(model, &CallTableModel::rowsInserted, this, &View::invalidate, Qt::UniqueConnection);
    connect(model, &CallTableModel::rowsRemoved, this, &View::invalidate, Qt::UniqueConnection);
    connect(model, &CallTableModel::layoutChanged, this, &View::invalidate, Qt::UniqueConnection);
    connect(model, &CallTableModel::dataChanged, this, &View::invalidate, Qt::UniqueConnection);
}

const std::vector<CallMeasurements>& QZCallsCallViewController::calls() const
{
    // m_model turns null by itself when the model is destroyed; the view then falls back to the
    // empty list that showCallsOf installed.
    return m_model ? m_model->calls() : *m_calls;
}

void QZCallsCallViewController::shareCalls(
    std::shared_ptr<const std::vector<CallMeasurements>> calls)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = nullptr;
    // The list replaced is freed on the pool: tens of thousands of calls take a while.
    if (m_calls.use_count() == 1 && m_calls->size() > 1000)
        CallsDisposal::shared().dispose(std::move(m_calls));
    // m_calls is never left null, since calls() dereferences it unchecked; a null argument, or the
    // list just moved to disposal, ends up as a valid list here.
    m_calls = calls ? std::move(calls) : std::make_shared<const std::vector<CallMeasurements>>();
    invalidate();
}

void QZCallsCallViewController::reloadCallLayers(std::optional<float> longest)
{
    m_callLayers.clear();
    // The selection is forgotten together with the layers, so a caller that wants it shown calls
    // highlightCallLayers afterwards.
    m_selection = CallSelection::none();
    const std::vector<CallMeasurements>& shown = calls();
    if (!shown.empty()) {
        // The longest call as a 32-bit float, as it is stored.
        if (!longest)
            longest = calldensity::longestSize(shown);
        // A longest call of 12.3 ms gives 13 + 4 = 17. Calls end at 15 ms, so this one starts at
        // 2.7 ms, and no call starts less than 2 ms from the left edge.
        m_msMax = std::ceil(double(*longest)) + 4.0;
        m_callLayers.reserve(qsizetype(shown.size()));
        for (const CallMeasurements& call : shown)
            m_callLayers << QString::number(call.callNumber);
    }
    invalidate();
}

void QZCallsCallViewController::highlightCallLayers(const CallSelection& selection)
{
    const QList<CallSelection::Span> changed = CallSelection::changedRows(m_selection, selection);
    // Stored before the loop below, because markSelected with step 0 asks m_selection for the new
    // state of each row.
    m_selection = selection;
    if (changed.isEmpty() || !m_canvas)
        return; // a canvas built later takes the selection as it is then
    for (const CallSelection::Span& span : changed)
        markSelected(span.first, span.last, 0);
    update();
}

QStringList QZCallsCallViewController::lastSelectedLayers() const
{
    QStringList names;
    for (const QString& name : m_callLayers)
        if (const auto at = callPosition(name); at && m_selection.contains(int(*at)))
            names << name;
    return names;
}

std::optional<size_t> QZCallsCallViewController::callPosition(const QString& name) const
{
    // The number is used as a position and not searched for among the calls: "12" is index 11
    // whatever number that call carries. A "REF" name does not parse and finds nothing.
    const auto n = layerNumber(name, false);
    if (!n || *n < 1 || size_t(*n) > calls().size())
        return std::nullopt;
    return size_t(*n - 1);
}

void QZCallsCallViewController::setReferenceMeasures(std::vector<CallMeasurements> calls)
{
    m_referenceMeasures = std::move(calls);
    m_referenceLayers.clear();
    for (const CallMeasurements& call : m_referenceMeasures)
        m_referenceLayers << QStringLiteral("REF%1").arg(call.callNumber);
    // Only the overlay image is dropped; the calls' squares and counters do not depend on the
    // reference calls.
    if (m_canvas)
        m_canvas->overlay = QImage();
    update();
}

void QZCallsCallViewController::setReferenceTitle(const QString& title)
{
    m_referenceTitle = title;
    update();
}

QPointF QZCallsCallViewController::placement(double ms, double kHz, const QSizeF& size) const
{
    // With m_kHzMax 150, 75 kHz in a view 300 high lies at 150. Nothing is clamped, so values
    // beyond the scales land outside the view.
    return QPointF(ms * size.width() / m_msMax, kHz * size.height() / m_kHzMax);
}

std::vector<QPointF> QZCallsCallViewController::points(const CallMeasurements& call) const
{
    std::vector<QPointF> out; // (ms, kHz)
    const auto s = call.finiteValue(CallValue::Size);
    const auto sFreq = call.finiteValue(CallValue::SFreq);
    const auto eFreq = call.finiteValue(CallValue::EFreq);
    // A call lacking any of the three values draws nothing at all, not even its curve.
    if (!s || !sFreq || !eFreq)
        return out;
    const double start = m_msMax - 2.0 - *s;
    out.emplace_back(start, *sFreq);
    out.emplace_back(m_msMax - 2.0, *eFreq);
    // Points 1, 2, … up to the first one missing.
    int i = 0;
    for (const calldensity::CurvePoint& point :
        calldensity::curvePoints(call.callData, std::numeric_limits<double>::infinity())) {
        // Points numbered 1, 2, 4 give only the first two, as the curve stops at the gap.
        if (point.n != ++i)
            break;
        // A point without a finite frequency is left out but keeps its place in time: point 3
        // still lies 0.3 ms after the start.
        if (std::isfinite(point.kHz))
            out.emplace_back(start + double(i) / 10.0, double(point.kHz));
    }
    return out;
}

QZCallsCallViewController::Drawing QZCallsCallViewController::drawCallLayer(
    const QString& name, const QSizeF& size) const
{
    Drawing d;
    if (name.isEmpty())
        return d;
    const bool reference = name.startsWith(QLatin1String("REF"));
    const auto n = layerNumber(name, reference);
    const auto& list = reference ? m_referenceMeasures : calls();
    if (!n || *n < 1 || size_t(*n) > list.size())
        return d;
    const double side = reference ? 4.0 : 1.0;
    // Centres the larger square on its point: a point at 100 gives a square from 98 to 102.
    const double offset = reference ? 2.0 : 0.0;
    d.color = reference                     ? QColor(0, 122, 255)
        : m_selection.contains(int(*n - 1)) ? QColor(255, 0, 0)
                                            : lightGray();
    for (const QPointF& pt : points(list[size_t(*n - 1)])) {
        const QPointF at = placement(pt.x(), pt.y(), size);
        d.squares.emplace_back(at.x() - offset, at.y() - offset, side, side);
    }
    return d;
}

void QZCallsCallViewController::invalidate()
{
    m_canvas.reset();
    update();
}

void QZCallsCallViewController::buildCanvas(const QSize& wanted)
{
    // At least one pixel each way, so that the images and counters are never empty.
    const QSize size = wanted.expandedTo(QSize(1, 1));
    // Only the size is compared. Whatever else changes the calls' squares or their scale must
    // reset m_canvas, or the old picture stays.
    if (m_canvas && m_canvas->size == size)
        return;
    Canvas& c = m_canvas.emplace();
    c.size = size;
    const int w = size.width(), h = size.height();
    const size_t pixels = size_t(w) * size_t(h);
    c.grey.assign(pixels, 0);
    c.selected.assign(pixels, 0);
    c.shadows.assign(pixels, 0);
    const std::vector<CallMeasurements>& list = calls();
    // One entry more than there are calls, so that each call's range ends where the next begins:
    // 3, 0 and 2 squares give 0, 3, 3, 5.
    c.firstSquare.assign(list.size() + 1, 0);
    // Each call's squares once, in list order, however many layers name it.
    std::vector<char> named(list.size(), 0);
    for (const QString& name : m_callLayers)
        if (const auto at = callPosition(name))
            named[*at] = 1;
    const QSizeF area(size);
    for (size_t i = 0; i < list.size(); ++i) {
        // Set before unnamed calls are skipped, which gives them an empty range instead of a wrong
        // one.
        c.firstSquare[i] = uint32_t(c.squares.size());
        if (!named[i])
            continue;
        for (const QPointF& pt : points(list[i])) {
            const QPointF at = placement(pt.x(), pt.y(), area);
            const double x = std::floor(at.x());
            // For 75 kHz in 300 rows this is row 149, and the square fills rows 149 and 150. At 0
            // kHz it is row 299, with the second row cut off.
            const double y = std::floor(h - at.y() - 1.0); // y downwards, the square's top
            // Its shadow reaches one pixel further each way.
            if (x < -2 || y < -2 || x > w || y > h)
                continue;
            // The bounds test above comes first because a far-off value would not fit into 16
            // bits.
            const Canvas::Pixel p {int16_t(x), int16_t(y)};
            c.squares.push_back(p);
            // Grey is a flag set for selected calls too, so a call that is deselected shows grey
            // again without being placed anew.
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (p.x + dx >= 0 && p.x + dx < w && p.y + dy >= 0 && p.y + dy < h)
                        c.grey[size_t(p.y + dy) * size_t(w) + size_t(p.x + dx)] = 1;
        }
    }
    c.firstSquare[list.size()] = uint32_t(c.squares.size());
    c.calls = QImage(size, QImage::Format_ARGB32_Premultiplied);
    c.background = palette().color(QPalette::Base);
    // Runs while all counters are zero and only counts; the loop below then paints every pixel
    // once, which the still unfilled image needs.
    for (const CallSelection::Span& span : m_selection.spans())
        markSelected(span.first, span.last, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            paintPixel(x, y);
}

void QZCallsCallViewController::markSelected(int first, int last, int step)
{
    Canvas& c = *m_canvas;
    const int w = c.size.width(), h = c.size.height();
    const int calls = int(c.firstSquare.size()) - 1;
    // Cuts off rows the list does not have, such as the −1 of an untouched selection.
    first = std::max(first, 0);
    last = std::min(last, calls - 1);
    if (first > last)
        return;
    // Step 0: each row takes the state the selection gives it. A change larger than the view
    // paints the whole view once instead of pixel by pixel.
    const bool building = step != 0;
    // A square with its shadow touches up to 16 pixels. At 389 × 300 the whole view is painted
    // from 7294 squares on, decided for each span separately.
    const bool wholeView = !building
        && size_t(c.firstSquare[size_t(last) + 1] - c.firstSquare[size_t(first)]) * 16
            > size_t(w) * size_t(h);
    for (int row = first; row <= last; ++row) {
        // Step 0 relies on each row given having really changed state; a row passed without a
        // change would be counted twice or taken away twice.
        const int d = building ? step : (m_selection.contains(row) ? 1 : -1);
        for (uint32_t s = c.firstSquare[size_t(row)]; s < c.firstSquare[size_t(row) + 1]; ++s) {
            const Canvas::Pixel p = c.squares[s];
            // A square at (10, 20) fills columns 10 to 11 and rows 20 to 21; its shadow covers
            // columns 9 to 12 and rows 19 to 22.
            for (int y = std::max(p.y - 1, 0); y <= std::min(p.y + 2, h - 1); ++y)
                for (int x = std::max(p.x - 1, 0); x <= std::min(p.x + 2, w - 1); ++x) {
                    const size_t at = size_t(y) * size_t(w) + size_t(x);
                    // Adding −1 as an unsigned number wraps round and takes one away, which holds
                    // as long as the square was counted before.
                    c.shadows[at] += uint32_t(d);
                    if (y >= p.y && y <= p.y + 1 && x >= p.x && x <= p.x + 1)
                        c.selected[at] += uint32_t(d);
                    // A pixel may be painted before a later square changes its counts again; that
                    // square then repaints it, so the last colour is right.
                    if (!building && !wholeView)
                        paintPixel(x, y);
                }
        }
    }
    if (wholeView)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                paintPixel(x, y);
}

void QZCallsCallViewController::paintPixel(int x, int y)
{
    // A shadow is black at 60/255 over what lies below; they add up over each other.
    static const std::array<uint8_t, 256> darkened = [] {
        std::array<uint8_t, 256> table {};
        // One shadow keeps 195 of 255 and two keep 149, so the grey of 170 darkens to 130 and then
        // 99.
        for (int n = 0; n < 256; ++n)
            table[size_t(n)] = uint8_t(std::lround(255.0 * std::pow(1.0 - 60.0 / 255.0, n)));
        return table;
    }();
    Canvas& c = *m_canvas;
    const size_t at = size_t(y) * size_t(c.size.width()) + size_t(x);
    QRgb color;
    if (c.selected[at] > 0) {
        color = qRgb(255, 0, 0);
    } else {
        const QColor below = c.grey[at] ? lightGray() : c.background;
        // The cap loses nothing, as the table is already 0 from 24 shadows on.
        const int keep = darkened[std::min<size_t>(c.shadows[at], 255)];
        color
            = qRgb(below.red() * keep / 255, below.green() * keep / 255, below.blue() * keep / 255);
    }
    reinterpret_cast<QRgb*>(c.calls.scanLine(y))[x] = color;
}

void QZCallsCallViewController::render(QPainter& p, const QSize& size)
{
    buildCanvas(size);
    Canvas& c = *m_canvas;
    // Empty after a new canvas or new reference calls; otherwise the image of an earlier paint is
    // used again.
    if (c.overlay.isNull()) {
        c.overlay = QImage(c.size, QImage::Format_ARGB32_Premultiplied);
        c.overlay.fill(Qt::transparent);
        QPainter o(&c.overlay);
        const double h = c.size.height();
        o.setOpacity(0.33);
        for (const QString& name : m_referenceLayers) {
            const Drawing d = drawCallLayer(name, QSizeF(c.size));
            o.setPen(QPen(d.color, 1.0));
            o.setBrush(Qt::NoBrush);
            // Turns y upwards into y downwards: in a view 300 high, a square 4 high with its lower
            // edge at 48 gets its top at 248.
            for (const QRectF& r : d.squares)
                o.drawRect(QRectF(r.x(), h - r.y() - r.height(), r.width(), r.height()));
        }
        o.setOpacity(1.0);
        o.setPen(QPen(palette().color(QPalette::Mid), 1));
        o.drawRect(QRectF(0.5, 0.5, c.size.width() - 1, c.size.height() - 1));
    }
    p.drawImage(0, 0, c.calls);
    p.drawImage(0, 0, c.overlay);
    // Drawn afresh at every paint and kept in no image, which is why setReferenceTitle only asks
    // for an update.
    if (!m_referenceTitle.isEmpty()) {
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(10, size.height() - 20, 200, 20), Qt::AlignLeft | Qt::AlignVCenter,
            m_referenceTitle);
    }
}

void QZCallsCallViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    render(p, size());
}

void QZCallsCallViewController::resizeEvent(QResizeEvent* event)
{
    m_canvas.reset();
    QWidget::resizeEvent(event);
}
