#include "calls/ui/CallsOverlayDisplay.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// A cell frame (y upwards) in the painter's coordinates (y downwards) of a `height` high area.
QRectF flipped(const QRectF& r, double height)
{
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

void paintCells(QPainter& p, const std::vector<calldensity::Cell>& cells, double magnify, double height,
                const QColor& color, bool opaque)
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

CallsOverlayDisplay::CallsOverlayDisplay(QWidget* parent) : QZCallOverlayView(parent)
{
    setMinimumSize(200, 200);
}

void CallsOverlayDisplay::redrawCalls(const std::vector<CallMeasurements>& calls)
{
    m_callLayers.clear();
    m_maxForCalls = calldensity::longestSize(calls);
    m_magnify = calldensity::magnifyForLongest(m_maxForCalls);
    for (const CallMeasurements& call : calls) {
        auto cells = calldensity::callDensityGrid(call, m_magnify);
        if (!cells)
            continue; // a call without a finite size or end frequencies cannot be placed
        m_callLayers.push_back({QString::number(call.callNumber), call.callNumber, std::move(*cells)});
    }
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
    for (const CallMeasurements& call : calls) {
        auto cells = calldensity::callDensityGrid(call, m_magnify);
        if (!cells)
            continue;
        m_referenceLayers.push_back({QStringLiteral("REF%1").arg(call.callNumber), call.callNumber, std::move(*cells)});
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
    // Selected calls lie above the others, fully red.
    for (const GridLayer& layer : m_callLayers)
        if (!m_highlighted.contains(layer.callNumber))
            paintCells(p, layer.cells, m_magnify, h, callColor(), false);
    for (const GridLayer& layer : m_callLayers)
        if (m_highlighted.contains(layer.callNumber))
            paintCells(p, layer.cells, m_magnify, h, selectedColor(), true);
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
