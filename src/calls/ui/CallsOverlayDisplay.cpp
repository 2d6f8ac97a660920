/*
 * Draws many calls over each other as grids of translucent cells, with reference calls and a
 * frequency scale on top. Call layers are summed per cell into a composite, the composite is
 * painted into a cached image, and render() draws that image. Each stage is made only when drawing
 * needs it: invalidate() drops them all, a resize drops only the images, and a new selection
 * corrects the composite in place. The removal and reorder methods reuse existing grids and fall
 * back to redrawCalls() when the layers do not match the calls given.
 */
#include "calls/ui/CallsOverlayDisplay.h"

#include "calls/CallsDisposal.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A cell frame (y upwards) in the painter's coordinates (y downwards) of a `height` high area.
QRectF flipped(const QRectF& r, double height)
{
    // The frame's top edge, y + height, becomes its distance from the top: y 10 and height 4 in a
    // 300 high area give 286.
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
    // An empty size would give a null image, which cannot be painted on. The cache checks expand
    // the size the same way, or they would never match for an empty area.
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
    // Tens of thousands of grids take a while to free: the disposal's threads free them.
    if (m_callLayers.size() > 1000)
        CallsDisposal::shared().dispose(std::exchange(m_callLayers, {}));
    m_callLayers = std::move(layers.layers);
    m_maxForCalls = layers.longest;
    m_magnify = layers.magnify;
    invalidate();
}

void CallsOverlayDisplay::removeCalls(
    const QList<int>& rows, const std::vector<CallMeasurements>& remaining)
{
    // The scale follows from the longest call, so removing that one can change it for the rest.
    const float longest = calldensity::longestSize(remaining);
    if (calldensity::magnifyForLongest(longest) != m_magnify) {
        redrawCalls(remaining); // every grid changes with the scale
        return;
    }
    std::vector<int> gone;
    for (const int row : rows)
        if (row >= 0)
            gone.push_back(row);
    // Sorted and without duplicates, the position lower_bound finds below is also the number of
    // removed rows before a layer.
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    std::vector<GridLayer> kept;
    kept.reserve(m_callLayers.size());
    for (GridLayer& layer : m_callLayers) {
        const auto at = std::lower_bound(gone.cbegin(), gone.cend(), layer.row);
        if (at != gone.cend() && *at == layer.row)
            continue;
        // Rows {5, 2, 2} become {2, 5}: the layer of row 3 moves to 2, that of row 7 to 5, and
        // that of row 5 has been skipped above.
        const int row = layer.row - int(at - gone.cbegin());
        if (row < 0 || size_t(row) >= remaining.size()
            || !layer.values.isSharedWith(remaining[size_t(row)].callData)) {
            // Some layers have been moved out into `kept` by now; that does no harm, as all of
            // them are made anew.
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
    // Only emptied layers and those of removed calls are left here; clearing them first keeps
    // setCallLayers() from handing them to the disposal.
    m_callLayers.clear();
    setCallLayers(std::move(layers));
}

void CallsOverlayDisplay::reorderCalls(
    const std::vector<int>& before, const std::vector<CallMeasurements>& calls)
{
    // The same calls at the same scale: each keeps its grid and takes its new place.
    std::vector<int> now(before.size(), -1);
    // `before[i]` is the old row of the call now at i, and `now` is its inverse: {2, 0, 1} gives
    // {1, 2, 0}. Old rows that nothing names stay at -1 and lead to the redraw below.
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] >= 0 && size_t(before[i]) < now.size())
            now[size_t(before[i])] = int(i);
    // Every layer is checked before one is changed, so the next loop can index `now` and `calls`
    // without tests.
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
    // The sort has moved the layers, so the indexes in m_layersByRow no longer fit; dropping the
    // composite makes composite() build them again.
    invalidate();
}

void CallsOverlayDisplay::highlightSelectedCalls(const CallSelection& selection)
{
    // Compared before m_selection is overwritten, since the old selection is needed to find the
    // rows that differ.
    const QList<CallSelection::Span> changed = CallSelection::changedRows(m_selection, selection);
    m_selection = selection;
    if (changed.isEmpty())
        return;
    // Only the calls of the changed rows move between green and red; a composite not made yet is
    // made with the new selection when it is drawn.
    if (m_composite) {
        for (const CallSelection::Span& span : changed) {
            // The pairs are sorted by row, then index, so (first, 0) finds the first layer of the
            // span even when several share a row.
            auto it = std::lower_bound(m_layersByRow.cbegin(), m_layersByRow.cend(),
                std::pair<int, size_t>(span.first, 0));
            for (; it != m_layersByRow.cend() && it->first <= span.last; ++it) {
                const GridLayer& layer = m_callLayers[it->second];
                const bool selected = m_selection.contains(it->first);
                // A changed row was in the opposite state before: its cells are taken out of that
                // colour's sums and added to the other's.
                addToComposite(layer, !selected, -1);
                addToComposite(layer, selected, 1);
            }
        }
    }
    // The composite is already up to date; only the image painted from it is stale.
    m_containerCache = QImage();
    update();
}

QList<int> CallsOverlayDisplay::highlightedCalls() const
{
    QList<int> numbers = m_selection.indexes();
    // Selection rows count from 0, call numbers from 1.
    for (int& n : numbers)
        ++n;
    return numbers;
}

const CallsOverlayDisplay::Composite& CallsOverlayDisplay::composite()
{
    if (m_composite)
        return *m_composite;
    // A long call widens the grid to tens of thousands of columns, of which the calls, all ending
    // in one column, touch only the few hundred before it: the sums cover those columns only.
    const int columns = calldensity::columnCount(m_magnify);
    // These starting values leave the width at 0 when no cell lies in the grid, and the sums are
    // then empty. Cells in columns 900 to 1100 give a width of 201.
    int first = columns;
    int last = -1;
    for (const GridLayer& layer : m_callLayers)
        for (const calldensity::Cell& cell : layer.cells)
            if (cell.row >= 0 && cell.row < calldensity::kRows && cell.column >= 0
                && cell.column < columns) {
                first = std::min(first, cell.column);
                last = std::max(last, cell.column);
            }
    Composite made;
    made.first = first;
    made.width = std::max(0, last - first + 1);
    const size_t cellCount = size_t(calldensity::kRows) * size_t(made.width);
    made.logClear.assign(cellCount, 0.0);
    made.opaque.assign(cellCount, 0);
    made.green.assign(cellCount, 0);
    made.red.assign(cellCount, 0);
    // Stored before the loop, because addToComposite() writes through m_composite.
    m_composite = std::move(made);
    m_layersByRow.clear();
    m_layersByRow.reserve(m_callLayers.size());
    for (size_t i = 0; i < m_callLayers.size(); ++i) {
        // The selection is looked up by call number less one here, not by the layer's own row;
        // highlightSelectedCalls() relies on the same key.
        const int row = m_callLayers[i].callNumber - 1;
        m_layersByRow.emplace_back(row, i);
        addToComposite(m_callLayers[i], m_selection.contains(row), 1);
    }
    std::sort(m_layersByRow.begin(), m_layersByRow.end());
    return *m_composite;
}

// Adds a call's cells to the sums (sign 1) or takes them out again (sign -1). Removal must use the
// same `selected` as the adding did, or the counts of both colours go wrong.
void CallsOverlayDisplay::addToComposite(const GridLayer& layer, bool selected, int sign)
{
    Composite& c = *m_composite;
    for (const calldensity::Cell& cell : layer.cells) {
        if (cell.row < 0 || cell.row >= calldensity::kRows || cell.column < c.first
            || cell.column >= c.first + c.width)
            continue;
        const size_t at = size_t(cell.row) * size_t(c.width) + size_t(cell.column - c.first);
        if (selected) {
            // Selected cells are painted fully red whatever their value, so a count is enough.
            c.red[at] += sign;
            continue;
        }
        c.green[at] += sign;
        // Opaque cells are counted apart: the logarithm of 1 − 1 is minus infinity, which could
        // not be subtracted again. The others add log(1 − v), turning the product of what shines
        // through into a sum that can be undone. Two calls of 0.5 sum to about -1.386, which
        // containerImage() turns into the opacity 1 − 0.25 = 0.75.
        if (cell.value >= 1.0f)
            c.opaque[at] += sign;
        else
            c.logClear[at] += double(sign) * std::log1p(-double(cell.value));
        if (c.green[at] == 0)
            c.logClear[at] = 0; // no rounding left over once no call is there
    }
}

void CallsOverlayDisplay::setReferenceCalls(const std::vector<CallMeasurements>& calls)
{
    m_referenceLayers.clear();
    for (size_t row = 0; row < calls.size(); ++row) {
        const CallMeasurements& call = calls[row];
        // Made at the scale of this moment, so the call layers, which set m_magnify, have to come
        // first.
        auto cells = calldensity::callDensityGrid(call, m_magnify);
        if (!cells)
            continue;
        // Calls without a grid are skipped, so the row is stored rather than taken from the
        // layer's position.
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
    m_composite.reset();
    m_containerCache = QImage();
    // The reference image is painted with m_magnify too, so it goes when the scale may have
    // changed.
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
    const Composite& c = composite();
    const size_t width = size_t(c.width);
    const auto paint = [&](size_t at, const QColor& color, double opacity) {
        // Undoes the index made in addToComposite(): with a width of 200, entry 450 is row 2,
        // column first + 50. An empty composite has no entries, so the division never meets a
        // width of 0.
        const calldensity::Cell cell {int(at / width), c.first + int(at % width), 1};
        p.setOpacity(opacity);
        p.fillRect(flipped(calldensity::cellFrame(cell, m_magnify), h), color);
    };
    for (size_t at = 0; at < c.green.size(); ++at)
        if (c.green[at] > 0)
            paint(at, callColor(), c.opaque[at] > 0 ? 1.0 : 1.0 - std::exp(c.logClear[at]));
    for (size_t at = 0; at < c.red.size(); ++at)
        if (c.red[at] > 0)
            paint(at, selectedColor(), 1.0);
    p.setOpacity(1.0);
    // Painting has to end before the image is shared with the cache.
    p.end();
    m_containerCache = image;
    return image;
}

void CallsOverlayDisplay::render(QPainter& p, const QSize& size)
{
    const double w = size.width(), h = size.height();
    p.fillRect(QRectF(0, 0, w, h), palette().color(QPalette::Base));
    if (m_callsVisible) {
        // Applied to the finished image, so even an opaque cell shows at 0.66, however many calls
        // overlap in it.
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
        // At a height of 300 the first label sits at 268, two points above its line; a tenth would
        // fall at -2 and is left out.
        const double baseline = h - (double(i++) * s + 2.0);
        if (baseline > 0)
            p.drawText(QPointF(2, baseline), QString::number(line.label));
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // The half point offset puts the one point wide line on whole pixels and keeps all four sides
    // inside the area.
    p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));

    if (!m_referenceLayers.empty()) {
        if (m_referenceCache.size() != size.expandedTo(QSize(1, 1))) {
            m_referenceCache = transparentImage(size);
            QPainter rp(&m_referenceCache);
            // Unlike the calls, reference layers are blended one after another by the painter,
            // without a composite.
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
    // The composite counts grid cells, not pixels, so it outlives the resize and only the images
    // are painted again.
    m_containerCache = QImage();
    m_referenceCache = QImage();
    QZCallOverlayView::resizeEvent(event);
}
