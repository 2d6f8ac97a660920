#include "app/overview/QZWaveOverview.h"

#include "app/overview/OverviewFormat.h"
#include "app/overview/OverviewScrollArea.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "sound/Checked.h"

#include <QLocale>
#include <QMouseEvent>

#include <cmath>

QZWaveOverview::QZWaveOverview(QWidget* parent)
    : QZProtoView(parent)
{
}

QZWaveOverview::~QZWaveOverview()
{
    qInfo("Deinit QZWaveOverview");
}

void QZWaveOverview::setDelegate(QZWaveOverviewController* controller)
{
    m_delegate = controller;
    setViewDelegate(controller);
}

void QZWaveOverview::updateSelectionLayer()
{
    const auto& rect = selectionRect();
    if (!rect) {
        if (const auto& layer = selectionLayer())
            layer->removeFromSuperlayer();
        setSelectionLayer(nullptr);
        m_selectionOrigin.reset();
        if (m_delegate && m_delegate->selectionStart()) {
            m_delegate->setSelectionStart(std::nullopt);
            m_delegate->setSelectionSize(std::nullopt);
        }
        return;
    }
    if (const auto& layer = selectionLayer()) {
        layer->setFrame(*rect);
        return;
    }
    auto layer = OverviewLayer::create(QStringLiteral("selection"));
    layer->setFrame(*rect);
    layer->setBorder(1.0, palette().color(QPalette::ButtonText));
    layer->setOpacity(0.66);
    layer->setZPosition(2);
    rootLayer()->addSublayer(layer);
    setSelectionLayer(std::move(layer));
}

void QZWaveOverview::updateSelectionRect()
{
    if (!m_delegate)
        return;
    const auto start = m_delegate->selectionStart();
    const auto size = m_delegate->selectionSize();
    OverviewDocument* doc = m_delegate->delegate();
    const auto info = doc ? doc->overviewSoundInfo() : std::nullopt;
    if (!start || !size || !info || info->sampleCount < 1)
        return;
    const auto C = double(info->sampleCount);
    setSelectionRect(QRectF(
        double(*start) / C * frameWidth(), 0, double(*size) / C * frameWidth(), frameHeight()));
}

void QZWaveOverview::updateThreshold()
{
    if (m_delegate)
        m_delegate->updateMagnification();
}

void QZWaveOverview::synchronizedViewBoundsChanged()
{
    QZProtoView::synchronizedViewBoundsChanged();
    OverviewDocument* doc = m_delegate ? m_delegate->delegate() : nullptr;
    if (doc && doc->useNormalization() == 1)
        doc->normalizeToVisiblePart();
}

QString QZWaveOverview::readoutText(const QPointF& p) const
{
    OverviewDocument* doc = m_delegate ? m_delegate->delegate() : nullptr;
    if (!doc)
        return {};
    const double ppm = doc->pixelsPerMillisecond();
    const double ms = p.x() / ppm;
    const double level
        = (p.y() - frameHeight() / 2) / ((frameHeight() / 2) / doc->maxNormalization());
    return overviewformat::localized(ms, ppm > 2 ? 1 : 0) + QStringLiteral(" ms ")
        + overviewformat::localized(level, 1) + QStringLiteral(" V");
}

void QZWaveOverview::mouseEntered(const QPointF& p)
{
    addCursorLine(p.x());
}

void QZWaveOverview::mouseExited()
{
    QZProtoView::mouseExited();
    setCursor(Qt::ArrowCursor);
    if (m_delegate)
        m_delegate->amplitudeDisplay()->setHidden(true);
    if (cursorGroup())
        cursorGroup()->removeCursorLines();
    else
        removeCursorLine();
    update();
}

void QZWaveOverview::mouseMoved(QMouseEvent* event)
{
    if (!m_delegate)
        return;
    const auto& box = m_delegate->amplitudeDisplay();
    const QRectF oldBox = box->isHidden() ? QRectF() : box->frame();
    if (box->isHidden())
        box->setHidden(false);
    QZProtoView::mouseMoved(event);
    const QPointF p = viewPoint(event->position());
    if (cursorGroup()) {
        cursorGroup()->moveCursorLines(p.x());
    } else {
        addCursorLine(p.x());
        moveCursorLine(p.x());
    }
    m_delegate->amplitudeText()->setText(readoutText(p));
    const QRectF visible = visibleRect();
    const double boxWidth = box->frame().width();
    double x = p.x();
    if (x + boxWidth > visible.x() + visible.width())
        x -= boxWidth;
    box->setPosition(QPointF(x, 10));
    if (!oldBox.isNull())
        updateViewRect(oldBox);
    updateViewRect(box->frame());
}

void QZWaveOverview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_clickCount = 1;
    press(viewPoint(event->position()));
}

void QZWaveOverview::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_clickCount = 2;
    press(viewPoint(event->position()));
}

void QZWaveOverview::press(const QPointF& p)
{
    m_selectionOrigin = p;
    OverviewDocument* doc = m_delegate ? m_delegate->delegate() : nullptr;
    if (!isInsideSel() && !isLeft() && !isRight()) {
        if (doc)
            doc->setSelectionDrag(true);
        if (const auto& layer = selectionLayer())
            layer->removeFromSuperlayer();
        setSelectionLayer(nullptr);
        if (m_delegate) {
            m_delegate->setSelectionStart(std::nullopt);
            m_delegate->setSelectionSize(std::nullopt);
        }
        m_selectionOrigin = p;
        setSelectionRect(QRectF(p, QSizeF(0, 0)));
    } else {
        if (m_delegate)
            m_delegate->amplitudeDisplay()->setHidden(true);
        if (doc)
            doc->setSelectionDrag(true);
    }
    update();
}

void QZWaveOverview::mouseDragged(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_selectionOrigin || !selectionRect())
        return;
    dragSelection(viewPoint(event->position()), m_selectionOrigin, [this](double x, double width) {
        if (m_delegate)
            m_delegate->setSelection(x, width);
    });
}

void QZWaveOverview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = viewPoint(event->position());
    addCursorLine(p.x());
    OverviewDocument* doc = m_delegate ? m_delegate->delegate() : nullptr;
    if (doc)
        doc->setSelectionDrag(false);
    if (isInsideSel()) {
        if (m_clickCount == 2 && doc)
            doc->editSelection();
        return;
    }
    const auto& rect = selectionRect();
    if (!rect)
        return;
    if (rect->width() < 3) {
        setSelectionRect(std::nullopt);
        if (!doc)
            return;
        doc->setSelectionStart(0);
        doc->setSelectionSize(0);
        doc->setSelectedCall(std::nullopt);
        if (const auto info = doc->overviewSoundInfo()) {
            const double mark = double(info->sampleCount) * p.x() / frameWidth();
            if (std::isfinite(mark) && mark >= -9.2e18 && mark <= 9.2e18)
                doc->setInsertMark(sonvexa::checkedInt(mark));
        }
        return;
    }
    if (doc)
        doc->setSelectedCall(std::nullopt);
}
