/*
 * Turns mouse input on the waveform strip into calls on its controller and the document. Movement
 * updates the cursor lines and the read-out box and repaints where the box was and where it is
 * now. A release ends a press as an edit of the selection, a dropped tiny rectangle or a finished
 * new selection. The document is reached through the controller, which is held weakly, so each use
 * of either checks for null first.
 */
#include "app/overview/QZWaveOverview.h"

#include "app/overview/OverviewFormat.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "framework/OverviewScrollArea.h"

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
    showSelectionLayer(palette().color(QPalette::ButtonText), false);
}

OverviewDocument* QZWaveOverview::overviewDocument() const
{
    return m_delegate ? m_delegate->delegate() : nullptr;
}

void QZWaveOverview::selectionDragged(double x, double width)
{
    if (m_delegate)
        m_delegate->setSelection(x, width);
}

void QZWaveOverview::hideReadout()
{
    if (m_delegate)
        m_delegate->amplitudeDisplay()->setHidden(true);
}

void QZWaveOverview::updateThreshold()
{
    if (m_delegate)
        m_delegate->updateMagnification();
}

void QZWaveOverview::synchronizedViewBoundsChanged()
{
    // The base class handles the new bounds first, so the normalisation afterwards works on the
    // part that is visible now.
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
    // With 4 points per ms, x = 50 reads 12.5 ms; at 2 points per ms or less the time is rounded
    // to whole ms. The level is the distance from half the height, scaled so that the edge equals
    // maxNormalization: height 100, normalisation 2 and y = 75 give 25 / (50 / 2) = 1.0 V.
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
    // In a group the lines of all its strips go together; a view without one removes just its own.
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
    // Taken before the box moves, because its old place must be repainted too or a stale copy
    // would stay there. A null rectangle means the box was hidden and left nothing behind.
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
    // Near the right edge the box flips to the left of the mouse: with the visible part ending at
    // 1000 and a box 120 wide, x = 950 becomes 830.
    if (x + boxWidth > visible.x() + visible.width())
        x -= boxWidth;
    box->setPosition(QPointF(x, 10));
    if (!oldBox.isNull())
        updateViewRect(oldBox);
    updateViewRect(box->frame());
}

void QZWaveOverview::mouseReleaseEvent(QMouseEvent* event)
{
    // The button is tested first, so releasing another button does not use up the pending left
    // press.
    if (event->button() != Qt::LeftButton || !takePress())
        return;
    const QPointF p = viewPoint(event->position());
    addCursorLine(p.x());
    OverviewDocument* doc = overviewDocument();
    if (doc)
        doc->setSelectionDrag(false);
    // A release inside the selection leaves it as it is; a double click opens it for editing.
    if (isInsideSel()) {
        if (clickCount() == 2 && doc)
            doc->editSelection();
        return;
    }
    const auto& rect = selectionRect();
    if (!rect)
        return;
    // Under 3 points wide, the rectangle counts as a click rather than a drag.
    if (rect->width() < 3) {
        dropTinySelection(doc, p);
        return;
    }
    // A freely drawn selection belongs to no call, so the selected call is cleared.
    if (doc)
        doc->setSelectedCall(std::nullopt);
}
