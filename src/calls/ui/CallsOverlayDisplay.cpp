#include "calls/ui/CallsOverlayDisplay.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace {

// A cell frame (y upwards) in the painter's coordinates (y downwards) of a `height` high area.
QRectF flipped(const QRectF& r, double height)
{
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

void paintCells(QPainter& p, const std::vector<calldensity::Cell>& cells, double magnify,
    double height, const QColor& color, bool opaque)
{
    for (const calldensity::Cell& cell : cells) {
        p.setOpacity(opaque ? 1.0 : double(cell.value));
        p.fillRect(flipped(calldensity::cellFrame(cell, magnify), height), color);
    }
    p.setOpacity(1.0);
}

QImage transparentImage(const QSize& size)
{
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

CallsOverlayDisplay::CallsOverlayDisplay(QWidget* parent)
    : QZCallOverlayView(parent)
{
    setMinimumSize(200, 200);
}

void CallsOverlayDisplay::redrawCalls(const std::vector<CallMeasurements>& calls)
{
    setCallLayers(calldensity::callLayers(calls));
}

void CallsOverlayDisplay::setCallLayers(calldensity::Layers layers)
{
    // The layers replaced are freed on the pool: tens of thousands of grids take a while.
    if (m_callLayers.size() > 1000)
        QThreadPool::globalInstance()->start(
            [old = std::exchange(m_callLayers, {})]() mutable { old.clear(); });
    m_callLayers = std::move(layers.layers);
    m_maxForCalls = layers.longest;
    m_magnify = layers.magnify;
    invalidate();
}

void CallsOverlayDisplay::removeCalls(
    const QList<int>& rows, const std::vector<CallMeasurements>& remaining)
{
    const float longest = calldensity::longestSize(remaining);
    if (calldensity::magnifyForLongest(longest) != m_magnify) {
        redrawCalls(remaining); // every grid changes with the scale
        return;
    }
    std::vector<int> gone;
    for (const int row : rows)
        if (row >= 0)
            gone.push_back(row);
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    std::vector<GridLayer> kept;
    kept.reserve(m_callLayers.size());
    for (GridLayer& layer : m_callLayers) {
        const auto at = std::lower_bound(gone.cbegin(), gone.cend(), layer.row);
        if (at != gone.cend() && *at == layer.row)
            continue;
        const int row = layer.row - int(at - gone.cbegin());
        if (row < 0 || size_t(row) >= remaining.size()
            || !layer.values.isSharedWith(remaining[size_t(row)].callData)) {
            redrawCalls(remaining); // the layers were not made from this list
            return;
        }
        layer.row = row;
        if (layer.callNumber != remaining[size_t(row)].callNumber) {
            layer.callNumber = remaining[size_t(row)].callNumber;
            layer.name = QString::number(layer.callNumber);
        }
        kept.push_back(std::move(layer));
    }
    calldensity::Layers layers;
    layers.layers = std::move(kept);
    layers.longest = longest;
    layers.magnify = m_magnify;
    m_callLayers.clear();
    setCallLayers(std::move(layers));
}

void CallsOverlayDisplay::reorderCalls(
    const std::vector<int>& before, const std::vector<CallMeasurements>& calls)
{
    // The same calls at the same scale: each keeps its grid and takes its new place.
    std::vector<int> now(before.size(), -1);
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] >= 0 && size_t(before[i]) < now.size())
            now[size_t(before[i])] = int(i);
    for (const GridLayer& layer : m_callLayers)
        if (before.size() != calls.size() || layer.row < 0 || size_t(layer.row) >= now.size()
            || now[size_t(layer.row)] < 0
            || !layer.values.isSharedWith(calls[size_t(now[size_t(layer.row)])].callData)) {
            redrawCalls(calls); // the layers were not made from these calls
            return;
        }
    for (GridLayer& layer : m_callLayers) {
        layer.row = now[size_t(layer.row)];
        if (layer.callNumber != calls[size_t(layer.row)].callNumber) {
            layer.callNumber = calls[size_t(layer.row)].callNumber;
            layer.name = QString::number(layer.callNumber);
        }
    }
    std::sort(m_callLayers.begin(), m_callLayers.end(),
        [](const GridLayer& a, const GridLayer& b) { return a.row < b.row; });
    invalidate();
}

void CallsOverlayDisplay::highlightSelectedCalls(const CallSelection& selection)
{
    QList<int> numbers;
    for (int row : selection.indexes())
        numbers << row + 1;
    if (numbers == m_highlighted)
        return;
    m_highlighted = numbers;
    invalidate();
}

void CallsOverlayDisplay::setReferenceCalls(const std::vector<CallMeasurements>& calls)
{
    m_referenceLayers.clear();
    for (size_t row = 0; row < calls.size(); ++row) {
        const CallMeasurements& call = calls[row];
        auto cells = calldensity::callDensityGrid(call, m_magnify);
        if (!cells)
            continue;
        m_referenceLayers.push_back({QStringLiteral("REF%1").arg(call.callNumber), call.callNumber,
            std::move(*cells), int(row), call.callData});
    }
    m_referenceCache = QImage();
    update();
}

void CallsOverlayDisplay::setReferenceTitle(const QString& title)
{
    m_referenceTitle = title;
    update();
}

void CallsOverlayDisplay::setCallsVisible(bool visible)
{
    m_callsVisible = visible;
    update();
}

void CallsOverlayDisplay::invalidate()
{
    m_containerCache = QImage();
    m_referenceCache = QImage();
    update();
}

QImage CallsOverlayDisplay::containerImage(const QSize& size)
{
    if (m_containerCache.size() == size.expandedTo(QSize(1, 1)))
        return m_containerCache;
    QImage image = transparentImage(size);
    QPainter p(&image);
    const double h = size.height();
    // Every call's cells lie on one grid, so the calls drawn over each other are added up per
    // cell first and each cell is painted once: green at opacity v over green at opacity w shows
    // 1 − (1 − v)(1 − w). Selected calls lie above the others, fully red.
    const int columns = calldensity::columnCount(m_magnify);
    const auto inGrid = [columns](const calldensity::Cell& cell) {
        return cell.row >= 0 && cell.row < calldensity::kRows && cell.column >= 0
            && cell.column < columns;
    };
    // A long call widens the grid to tens of thousands of columns, of which the calls, all ending
    // in one column, touch only the few hundred before it: the sums cover those columns only.
    int first = columns;
    int last = -1;
    for (const GridLayer& layer : m_callLayers)
        for (const calldensity::Cell& cell : layer.cells)
            if (inGrid(cell)) {
                first = std::min(first, cell.column);
                last = std::max(last, cell.column);
            }
    if (first <= last) {
        const size_t width = size_t(last - first + 1);
        const size_t cellCount = size_t(calldensity::kRows) * width;
        std::vector<float> clear(cellCount, 1.0f); // how much of the background shows through
        std::vector<char> selected(cellCount, 0);
        const QSet<int> highlighted(m_highlighted.cbegin(), m_highlighted.cend());
        for (const GridLayer& layer : m_callLayers) {
            const bool red = highlighted.contains(layer.callNumber);
            for (const calldensity::Cell& cell : layer.cells) {
                if (!inGrid(cell))
                    continue;
                const size_t at = size_t(cell.row) * width + size_t(cell.column - first);
                if (red)
                    selected[at] = 1;
                else
                    clear[at] *= 1.0f - cell.value;
            }
        }
        const auto paint = [&](size_t at, const QColor& color, double opacity) {
            const calldensity::Cell cell {int(at / width), first + int(at % width), 1};
            p.setOpacity(opacity);
            p.fillRect(flipped(calldensity::cellFrame(cell, m_magnify), h), color);
        };
        for (size_t at = 0; at < cellCount; ++at)
            if (clear[at] < 1.0f)
                paint(at, callColor(), 1.0 - double(clear[at]));
        for (size_t at = 0; at < cellCount; ++at)
            if (selected[at])
                paint(at, selectedColor(), 1.0);
        p.setOpacity(1.0);
    }
    p.end();
    m_containerCache = image;
    return image;
}

void CallsOverlayDisplay::render(QPainter& p, const QSize& size)
{
    const double w = size.width(), h = size.height();
    p.fillRect(QRectF(0, 0, w, h), palette().color(QPalette::Base));
    if (m_callsVisible) {
        p.setOpacity(0.66);
        p.drawImage(0, 0, containerImage(size));
        p.setOpacity(1.0);
    }

    // Frequency grid: 2 points per kHz, a line and its label every tenth of the height.
    p.setPen(QPen(QColor(128, 128, 128), 0.5));
    for (const calldensity::AxisLine& line : calldensity::axisLines(h))
        if (line.y < h)
            p.drawLine(QPointF(0, h - line.y), QPointF(w, h - line.y));
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(Qt::black);
    const double s = h / 10.0;
    int i = 1;
    for (const calldensity::AxisLine& line : calldensity::axisLines(h)) {
        const double baseline = h - (double(i++) * s + 2.0);
        if (baseline > 0)
            p.drawText(QPointF(2, baseline), QString::number(line.label));
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));

    if (!m_referenceLayers.empty()) {
        if (m_referenceCache.size() != size.expandedTo(QSize(1, 1))) {
            m_referenceCache = transparentImage(size);
            QPainter rp(&m_referenceCache);
            for (const GridLayer& layer : m_referenceLayers)
                paintCells(rp, layer.cells, m_magnify, h, referenceColor(), false);
        }
        p.setOpacity(0.33);
        p.drawImage(0, 0, m_referenceCache);
        p.setOpacity(1.0);
    }
    if (!m_referenceTitle.isEmpty()) {
        QFont titleFont = font;
        titleFont.setPixelSize(12);
        p.setFont(titleFont);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(10, h - 20, 200, 20), Qt::AlignLeft | Qt::AlignVCenter, m_referenceTitle);
    }
}

void CallsOverlayDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    render(p, size());
}

void CallsOverlayDisplay::resizeEvent(QResizeEvent* event)
{
    m_containerCache = QImage();
    m_referenceCache = QImage();
    QZCallOverlayView::resizeEvent(event);
}
