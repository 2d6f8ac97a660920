#include "calls/ui/QZCallsCallViewController.h"

#include "calls/CallDensityGrid.h"

#include <QPainter>
#include <QThreadPool>

#include <cmath>
#include <limits>

namespace {

// The number after "REF" (or the whole name), no value when it is not a number.
std::optional<int> layerNumber(QString name, bool reference)
{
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
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QZCallsCallViewController::setCalls(const std::vector<CallMeasurements>& calls)
{
    shareCalls(std::make_shared<const std::vector<CallMeasurements>>(calls));
}

void QZCallsCallViewController::showCallsOf(const CallTableModel* model)
{
    shareCalls(nullptr);
    m_model = model;
}

const std::vector<CallMeasurements>& QZCallsCallViewController::calls() const
{
    return m_model ? m_model->calls() : *m_calls;
}

void QZCallsCallViewController::shareCalls(
    std::shared_ptr<const std::vector<CallMeasurements>> calls)
{
    m_model = nullptr;
    // The list replaced is freed on the pool: tens of thousands of calls take a while.
    if (m_calls.use_count() == 1 && m_calls->size() > 1000)
        QThreadPool::globalInstance()->start([old = std::move(m_calls)]() mutable { old.reset(); });
    m_calls = calls ? std::move(calls) : std::make_shared<const std::vector<CallMeasurements>>();
    invalidate();
}

void QZCallsCallViewController::reloadCallLayers(std::optional<float> longest)
{
    m_callLayers.clear();
    m_lastSelectedLayers.clear();
    const std::vector<CallMeasurements>& shown = calls();
    if (!shown.empty()) {
        // The longest call as a 32-bit float, as it is stored.
        if (!longest)
            longest = calldensity::longestSize(shown);
        m_msMax = std::ceil(double(*longest)) + 4.0;
        m_callLayers.reserve(qsizetype(shown.size()));
        for (const CallMeasurements& call : shown)
            m_callLayers << QString::number(call.callNumber);
    }
    invalidate();
}

void QZCallsCallViewController::highlightCallLayers(const CallSelection& selection)
{
    m_lastSelectedLayers.clear();
    for (const QString& name : m_callLayers) {
        const auto n = layerNumber(name, false);
        if (n && selection.contains(*n - 1))
            m_lastSelectedLayers << name;
    }
    invalidate();
}

void QZCallsCallViewController::setReferenceMeasures(std::vector<CallMeasurements> calls)
{
    m_referenceMeasures = std::move(calls);
    m_referenceLayers.clear();
    for (const CallMeasurements& call : m_referenceMeasures)
        m_referenceLayers << QStringLiteral("REF%1").arg(call.callNumber);
    invalidate();
}

void QZCallsCallViewController::setReferenceTitle(const QString& title)
{
    m_referenceTitle = title;
    update();
}

QPointF QZCallsCallViewController::placement(double ms, double kHz, const QSizeF& size) const
{
    return QPointF(ms * size.width() / m_msMax, kHz * size.height() / m_kHzMax);
}

std::vector<QPointF> QZCallsCallViewController::points(const CallMeasurements& call) const
{
    std::vector<QPointF> out; // (ms, kHz)
    const auto s = call.finiteValue(CallValue::Size);
    const auto sFreq = call.finiteValue(CallValue::SFreq);
    const auto eFreq = call.finiteValue(CallValue::EFreq);
    if (!s || !sFreq || !eFreq)
        return out;
    const double start = m_msMax - 2.0 - *s;
    out.emplace_back(start, *sFreq);
    out.emplace_back(m_msMax - 2.0, *eFreq);
    // Points 1, 2, … up to the first one missing.
    int i = 0;
    for (const calldensity::CurvePoint& point :
        calldensity::curvePoints(call.callData, std::numeric_limits<double>::infinity())) {
        if (point.n != ++i)
            break;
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
    const double offset = reference ? 2.0 : 0.0;
    d.color = reference ? QColor(0, 122, 255)
                        : (m_lastSelectedLayers.contains(name) ? QColor(255, 0, 0) : lightGray());
    for (const QPointF& pt : points(list[size_t(*n - 1)])) {
        const QPointF at = placement(pt.x(), pt.y(), size);
        d.squares.emplace_back(at.x() - offset, at.y() - offset, side, side);
    }
    return d;
}

void QZCallsCallViewController::invalidate()
{
    m_cache = QImage();
    update();
}

void QZCallsCallViewController::render(QPainter& p, const QSize& size)
{
    const double h = size.height();
    if (m_cache.size() != size) {
        m_cache = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_cache.fill(palette().color(QPalette::Base));
        QPainter c(&m_cache);
        auto stroke = [&](const Drawing& d, double opacity, bool shadow) {
            c.setOpacity(opacity);
            for (const QRectF& r : d.squares) {
                const QRectF flippedRect(r.x(), h - r.y() - r.height(), r.width(), r.height());
                if (shadow)
                    c.fillRect(flippedRect.adjusted(-1.5, -1.5, 1.5, 1.5), QColor(0, 0, 0, 60));
                c.setPen(QPen(d.color, 1.0));
                c.setBrush(Qt::NoBrush);
                c.drawRect(flippedRect);
            }
        };
        for (const QString& name : m_callLayers)
            if (!m_lastSelectedLayers.contains(name))
                stroke(drawCallLayer(name, size), 1.0, false);
        for (const QString& name : m_lastSelectedLayers)
            stroke(drawCallLayer(name, size), 1.0, true);
        for (const QString& name : m_referenceLayers)
            stroke(drawCallLayer(name, size), 0.33, false);
        c.setOpacity(1.0);
        c.setPen(QPen(palette().color(QPalette::Mid), 1));
        c.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    }
    p.drawImage(0, 0, m_cache);
    if (!m_referenceTitle.isEmpty()) {
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(10, h - 20, 200, 20), Qt::AlignLeft | Qt::AlignVCenter, m_referenceTitle);
    }
}

void QZCallsCallViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    render(p, size());
}

void QZCallsCallViewController::resizeEvent(QResizeEvent* event)
{
    m_cache = QImage();
    QWidget::resizeEvent(event);
}
