/*
 * Draws the play position as a thin line over a strip. A position is stored as a fraction of the
 * sound, not as a pixel, so placeLine() can work out x again whenever the strip scrolls or zooms.
 * Positions come from the followed view state or straight through movePlayerMarker(). A change of
 * parent puts the line back at the left edge and ties it to the new strip's scroll area.
 */
#include "audio/PlayerMarker.h"

#include "app/core/SoundViewState.h"
#include "framework/OverviewScrollArea.h"
#include "framework/QZProtoView.h"
#include "sound/Checked.h"

#include <QEvent>
#include <QPainter>

PlayerMarker::PlayerMarker(QWidget* strip)
    : QWidget(strip)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 1, strip ? strip->height() : 0);
    followStrip();
    if (strip) {
        show();
        raise();
    }
}

void PlayerMarker::follow(const SoundViewState& state)
{
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = &state;
    // The start is passed as 0, so the position counts from the beginning of the sound. An empty
    // position leaves the line where it is.
    connect(&state, &SoundViewState::playPositionChanged, this, [this](std::optional<int64_t> position) {
        if (position)
            movePlayerMarker(0, *position, m_sampleCount);
    });
}

double PlayerMarker::markerX(int64_t selectionStart, int64_t position, int64_t sampleCount, double width)
{
    // With a start of 1000, a position of 500, 6000 samples and a width of 400, x is 1500 / 6000 ×
    // 400 = 100.
    return sonvexa::safeDivide(double(selectionStart + position), double(sampleCount)) * width;
}

void PlayerMarker::movePlayerMarker(int64_t selectionStart, int64_t position, int64_t sampleCount)
{
    // A width of 1 yields the bare fraction, 0.25 for the same numbers.
    m_fraction = markerX(selectionStart, position, sampleCount, 1.0);
    placeLine();
    raise();
}

void PlayerMarker::placeLine()
{
    const QWidget* view = parentWidget();
    if (!view || !m_fraction)
        return;
    double x = *m_fraction * view->width();
    // A strip widget shows only the visible part of its whole (zoomed) width.
    if (const auto* strip = qobject_cast<const QZProtoView*>(view); strip && strip->frameWidth() > 0)
        x = strip->widgetX(*m_fraction * strip->frameWidth());
    setGeometry(sonvexa::checkedInt<int>(x), 0, 1, view->height());
}

void PlayerMarker::followStrip()
{
    // The link to the former strip is cut first, so that only the present one moves the line.
    disconnect(m_stripScrolled);
    const auto* strip = qobject_cast<const QZProtoView*>(parentWidget());
    if (strip && strip->scrollArea())
        m_stripScrolled = connect(strip->scrollArea(), &OverviewScrollArea::visibleRectChanged, this,
                                  &PlayerMarker::placeLine);
}

void PlayerMarker::changeEvent(QEvent* event)
{
    // Put over a strip: the line starts at its left edge, as high as the strip.
    if (event->type() == QEvent::ParentChange) {
        if (const QWidget* view = parentWidget())
            setGeometry(0, 0, 1, view->height());
        followStrip();
    }
    QWidget::changeEvent(event);
}

void PlayerMarker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 205, 65));
}
