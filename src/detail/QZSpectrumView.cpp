/*
 * Turns mouse and modifier-key events into changes to the plot controller's state and has it
 * redraw. Mouse points are mapped from the view to the cursor layer before they are used. A marker
 * takes three events: Shift down arms marker mode, a left click fills the pending marker, and
 * Shift up copies it into the marker list with its label.
 */
#include "detail/QZSpectrumView.h"

#include "detail/QZSpectrumController.h"
#include "detail/QZSpectrumWindow.h"
#include "detail/core/SpectrumMath.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>

QZSpectrumView::QZSpectrumView(QWidget* parent)
    : QZProtoView(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

QZSpectrumView::~QZSpectrumView()
{
    qInfo().noquote() << "Deinit QZSpectrumView";
}

// Subtracts the layer's top-left corner: with a frame starting at (40, 10), the view point (100,
// 30) becomes (60, 20).
QPointF QZSpectrumView::toCursorLayer(const QPointF& viewPoint) const
{
    if (!m_delegate)
        return {0, 0};
    return viewPoint - m_delegate->cursorLayer()->frame().topLeft();
}

void QZSpectrumView::moveCursorTo(const QPointF& viewPoint)
{
    if (!m_delegate)
        return;
    // mouseExited hides the layer, so it has to be shown again here. The redraw comes from
    // setCursorPos.
    m_delegate->cursorLayer()->setHidden(false);
    m_delegate->setCursorPos(toCursorLayer(viewPoint));
}

void QZSpectrumView::mouseMoved(QMouseEvent* event)
{
    QZProtoView::mouseMoved(event);
    setCursor(Qt::CrossCursor);
    moveCursorTo(viewPoint(event->position()));
}

void QZSpectrumView::mouseDragged(QMouseEvent* event)
{
    // No selection in the plot: a drag only moves the cursor.
    moveCursorTo(viewPoint(event->position()));
}

void QZSpectrumView::mouseExited()
{
    QZProtoView::mouseExited();
    if (!m_delegate)
        return;
    m_delegate->cursorLayer()->setHidden(true);
    m_delegate->redraw();
}

void QZSpectrumView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        markerClick(viewPoint(event->position()));
}

// Takes one marker per hold of Shift: once newMarker is set, further clicks are ignored until the
// next press of Shift clears it.
void QZSpectrumView::markerClick(const QPointF& viewPoint)
{
    QZSpectrumController* c = m_delegate;
    if (!c || !c->markerActive || c->newMarker)
        return;
    const QPointF click = toCursorLayer(viewPoint);
    // A click before any mouse movement has no cursor position yet: the click point stands in.
    const QPointF cursor = c->cursorPos().value_or(click);
    const double width = c->cursorLayer()->frame().width();
    const double maxFrequency = c->delegate() ? c->delegate()->maxFrequency() : 0.0;
    // The x position as a share of the layer's width, scaled to the top frequency: x 150 of 600
    // with a 250 kHz maximum gives 62.5 kHz. A layer without width gives 0.
    const double f = width > 0 ? cursor.x() / width * maxFrequency : 0.0;
    SpectrumMarker marker;
    marker.origin = click;
    marker.markerFreq = f;
    marker.labelPosition = click;
    marker.comment = spectrummath::markerComment(f);
    c->newMarker = marker;
}

void QZSpectrumView::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    QZSpectrumController* c = m_delegate;
    if (!c)
        return;
    if (modifiers & Qt::ShiftModifier) {
        c->newMarker.reset();
        c->markerActive = true;
    } else if (c->markerActive) {
        c->markerActive = false;
        if (!c->newMarker) {
            c->redraw();
            return;
        }
        SpectrumMarker& marker = *c->newMarker;
        const QRectF frame(marker.origin.x(), marker.origin.y(), 60, 18);
        if (!c->userMarkers)
            c->userMarkers.emplace();
        c->userMarkers->push_back(marker);
        // Labels are matched to markers by index, so both lists must have the same length. Growing
        // by resize leaves null entries for markers not yet shown.
        c->markerLabels.resize(c->userMarkers->size());
        c->markerLabels.back() = c->makeLabel(marker, frame);
        // Written to the stored copy, because `marker` still refers to newMarker.
        c->userMarkers->back().labelLayer = {marker.comment, frame};
        c->redraw();
        return;
    }
    if (modifiers & Qt::AltModifier)
        c->harmonics = true;
    else if (c->harmonics)
        c->harmonics = false;
    c->redraw();
}

static Qt::KeyboardModifiers heldAfter(QKeyEvent* event, bool pressed)
{
    Qt::KeyboardModifiers m = event->modifiers();
    const Qt::KeyboardModifier own = event->key() == Qt::Key_Shift ? Qt::ShiftModifier
        : event->key() == Qt::Key_Alt                               ? Qt::AltModifier
                                                                    : Qt::NoModifier;
    // Platforms differ on whether a modifier key's own event counts it as held.
    if (own != Qt::NoModifier)
        m.setFlag(own, pressed);
    return m;
}

void QZSpectrumView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt) {
        // A repeated Shift press would reach flagsChanged again and discard the marker clicked
        // during this hold.
        if (!event->isAutoRepeat())
            flagsChanged(heldAfter(event, true));
        return;
    }
    QZProtoView::keyPressEvent(event);
}

void QZSpectrumView::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt) {
        if (!event->isAutoRepeat())
            flagsChanged(heldAfter(event, false));
        return;
    }
    QZProtoView::keyReleaseEvent(event);
}

void QZSpectrumView::resizeEvent(QResizeEvent* event)
{
    // The layers' frames follow the view's size, so they are laid out again after each resize.
    QZProtoView::resizeEvent(event);
    if (m_delegate)
        m_delegate->layoutLayers();
}
