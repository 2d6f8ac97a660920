/*
 * Keeps the scroll offset and magnification of one strip and turns scroll bar, wheel and program
 * input into repaints and signals. The horizontal bar itself holds the x offset; the y offset
 * lives in m_scrollY and is mirrored upside down into the vertical bar when vertical scrolling is
 * on. Bar changes pass through scrollValueChanged, which opens a burst of live scrolling and
 * restarts the rest timer, and restTimerFired closes the burst. setView has to come before
 * setMagnification and scrollToPoint, which return at once without a strip.
 */
#include "framework/OverviewScrollArea.h"

#include "framework/QZProtoView.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

OverviewScrollArea::OverviewScrollArea(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    m_restTimer.setSingleShot(true);
    m_restTimer.setInterval(scrollRestMs);
    connect(&m_restTimer, &QTimer::timeout, this, &OverviewScrollArea::restTimerFired);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
        &OverviewScrollArea::scrollValueChanged);
    connect(
        horizontalScrollBar(), &QScrollBar::sliderReleased, this, [this] { m_restTimer.start(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_vertical || m_syncingBar || !m_view)
            return;
        // The bar counts from the top and m_scrollY from the bottom: with a maximum of 300, a bar
        // value of 100 gives 200. The clamp matters because the bar's range is rounded up and may
        // exceed the real maximum by a fraction.
        m_scrollY = std::clamp(maxScrollY() - value, 0.0, maxScrollY());
        m_view->update();
        scrollValueChanged();
    });
}

void OverviewScrollArea::setScrollsVertically(bool on)
{
    m_vertical = on;
    updateScrollRange();
}

double OverviewScrollArea::maxScrollY() const
{
    return m_view ? std::max(0.0, m_view->frameHeight() * m_magnification - viewport()->height())
                  : 0.0;
}

void OverviewScrollArea::syncVerticalBar()
{
    if (!m_vertical)
        return;
    QScrollBar* bar = verticalScrollBar();
    // Setting the range can clamp the bar's value and emit valueChanged. The flag keeps that from
    // writing a rounded value back into m_scrollY or counting as a scroll by the user.
    m_syncingBar = true;
    const int range = int(std::ceil(maxScrollY()));
    bar->setRange(0, range);
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setSingleStep(std::max(1, viewport()->height() / 20));
    bar->setValue(int(std::lround(maxScrollY() - m_scrollY)));
    m_syncingBar = false;
}

void OverviewScrollArea::setView(QZProtoView* view)
{
    // Stored before setViewport so that a resize event it causes already finds the strip in
    // updateScrollRange.
    m_view = view;
    setViewport(view);
    view->attachScrollArea(this);
    updateScrollRange();
}

double OverviewScrollArea::scrollX() const
{
    return horizontalScrollBar()->value();
}

void OverviewScrollArea::updateScrollRange()
{
    if (!m_view)
        return;
    const double content = m_view->frameWidth() * m_magnification;
    // Frame width is in view units and the range in screen pixels: a strip 1000 wide at
    // magnification 1.5 in a 600 pixel viewport gives 900. A strip that fits gives 0.
    const int range = std::max(0, int(std::ceil(content - viewport()->width())));
    QScrollBar* bar = horizontalScrollBar();
    bar->setRange(0, range);
    bar->setPageStep(std::max(1, viewport()->width()));
    bar->setSingleStep(std::max(1, viewport()->width() / 20));
    // Clamped here because syncVerticalBar only shows m_scrollY and its guarded bar change never
    // corrects it.
    m_scrollY = std::clamp(m_scrollY, 0.0, maxScrollY());
    syncVerticalBar();
    m_view->update();
}

void OverviewScrollArea::setPreferredHeight(int height)
{
    m_preferredHeight = height;
    updateGeometry();
}

QSize OverviewScrollArea::sizeHint() const
{
    QSize hint = QAbstractScrollArea::sizeHint();
    // A negative height means none was set; 0 is a valid request.
    if (m_preferredHeight >= 0)
        hint.setHeight(m_preferredHeight);
    return hint;
}

void OverviewScrollArea::setMagnification(double magnification, const QPointF& centre)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!m_view || !(magnification > 0) || !std::isfinite(magnification))
        return;
    // Screen position of the centre before, so that it stays there.
    const double screenX = centre.x() * m_magnification - scrollX();
    const double screenY = centre.y() * m_magnification - m_scrollY;
    m_magnification = magnification;
    // The bar changes below still emit visibleRectChanged through scrollValueChanged, but while
    // this is set they neither start live scrolling nor touch the rest timer.
    m_quiet = true;
    // The range must grow first, or the bar would clamp the new offset to the old maximum.
    updateScrollRange();
    // With the centre at 100, magnification 1 and offset 40, the centre stands at pixel 60; at
    // magnification 2 the offset becomes 200 - 60 = 140. Near the ends the bar clamps, and the
    // centre then shifts on screen.
    horizontalScrollBar()->setValue(int(std::lround(centre.x() * magnification - screenX)));
    const double maxY = std::max(0.0, m_view->frameHeight() * magnification - viewport()->height());
    m_scrollY = std::clamp(centre.y() * magnification - screenY, 0.0, maxY);
    syncVerticalBar();
    m_quiet = false;
    m_view->update();
    // Emitted even if the bar kept its value, since the visible part changes with the
    // magnification alone.
    emit visibleRectChanged();
}

void OverviewScrollArea::scrollToPoint(const QPointF& origin)
{
    if (!m_view)
        return;
    horizontalScrollBar()->setValue(int(std::lround(origin.x() * m_magnification)));
    const double maxY
        = std::max(0.0, m_view->frameHeight() * m_magnification - viewport()->height());
    const double before = m_scrollY;
    m_scrollY = std::clamp(origin.y() * m_magnification, 0.0, maxY);
    syncVerticalBar();
    m_view->update();
    // A sideways move has been announced by the scroll bar; one up or down is announced here.
    if (m_scrollY != before)
        emit visibleRectChanged();
}

bool OverviewScrollArea::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && m_view
        && m_view->takeWindowKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QAbstractScrollArea::event(event);
}

void OverviewScrollArea::scrollContentsBy(int, int)
{
    // Nothing is shifted on screen: the strip reads the offsets when it paints, so a repaint is
    // enough.
    if (m_view)
        m_view->update();
}

void OverviewScrollArea::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    auto scroll = [](QScrollBar* bar, int steps) {
        // A usual wheel notch reports 120, which moves the bar by three single steps: 90 pixels
        // for a step of 30. Turning the wheel up gives a positive delta and lowers the value.
        bar->setValue(bar->value() - steps * bar->singleStep() / 40);
    };
    if (m_vertical && delta.y() != 0 && !(event->modifiers() & Qt::ShiftModifier)) {
        scroll(verticalScrollBar(), delta.y());
        if (delta.x() != 0)
            scroll(horizontalScrollBar(), delta.x());
    } else {
        // The overview strips only scroll sideways: an up/down wheel moves them left/right.
        scroll(horizontalScrollBar(), delta.x() != 0 ? delta.x() : delta.y());
    }
    // Accepted even at the end of the range, so that an enclosing widget does not scroll instead.
    event->accept();
}

bool OverviewScrollArea::viewportEvent(QEvent* event)
{
    // The strip paints and handles its mouse itself; only the wheel scrolls the area. A resized
    // strip changes the scroll range (the area's own resize handler sees only the viewport's).
    if (event->type() == QEvent::Wheel)
        return QAbstractScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        updateScrollRange();
    // False means the event is not consumed here, so the strip's own handlers receive it.
    return false;
}

void OverviewScrollArea::scrollValueChanged()
{
    if (!m_quiet) {
        if (!m_liveScrolling) {
            m_liveScrolling = true;
            emit liveScrollStarted();
        }
        // Each step restarts the timer, so a burst ends only after a full pause of scrollRestMs.
        m_restTimer.start();
    }
    emit visibleRectChanged();
}

void OverviewScrollArea::restTimerFired()
{
    if (horizontalScrollBar()->isSliderDown())
        return; // sliderReleased restarts the timer
    // Releasing the slider starts the timer even if nothing moved; without an open burst there is
    // no end to report.
    if (!m_liveScrolling)
        return;
    m_liveScrolling = false;
    emit liveScrollEnded();
}
