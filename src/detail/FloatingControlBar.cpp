#include "detail/FloatingControlBar.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>

#include <algorithm>

FloatingControlBar::FloatingControlBar(QWidget* over, QWidget* parent)
    : QFrame(parent)
    , m_over(over)
{
    setObjectName(QStringLiteral("effectView"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // The picture shows through, dimmed, as under a frosted panel.
    QPalette translucent = palette();
    QColor background = translucent.color(QPalette::Window);
    background.setAlphaF(0.85f);
    translucent.setColor(QPalette::Window, background);
    setPalette(translucent);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(6, 3, 6, 3);
    if (m_over)
        m_over->installEventFilter(this);
    if (parent)
        parent->installEventFilter(this);
}

void FloatingControlBar::place()
{
    QWidget* parent = parentWidget();
    if (!m_over || !parent)
        return;
    const QRect area(m_over->mapTo(parent, QPoint(0, 0)), m_over->size());
    const int height = std::min(maximumBarHeight, std::max(sizeHint().height(), minimumSizeHint().height()));
    // As wide as the picture, or as its controls want where they want more.
    const int width = std::min(parent->width() - area.x(), std::max(area.width(), sizeHint().width()));
    setGeometry(area.x(), area.y() + area.height() - height, std::max(0, width), height);
    raise();
}

void FloatingControlBar::hideUnlessPointed()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Where the pointer is now, not which of the two heard last: a leave from one may come
            // without the enter of the other (the bar shown under a resting pointer).
            const QPoint at = QCursor::pos();
            const bool onBar = rect().contains(mapFromGlobal(at));
            const bool onOver
                = m_over && m_over->visibleRegion().contains(m_over->mapFromGlobal(at));
            // A popup of one of its controls (the colour map's list) takes the pointer for a while.
            const bool choosing = QApplication::activePopupWidget() != nullptr;
            if (isVisible() && !onBar && !onOver && !choosing)
                hide();
        },
        Qt::QueuedConnection);
}

void FloatingControlBar::leaveEvent(QEvent* event)
{
    hideUnlessPointed();
    QFrame::leaveEvent(event);
}

bool FloatingControlBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_over && event->type() == QEvent::Leave)
        hideUnlessPointed();
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show
        || event->type() == QEvent::LayoutRequest)
        place();
    return QFrame::eventFilter(watched, event);
}

void FloatingControlBar::showEvent(QShowEvent* event)
{
    place();
    QFrame::showEvent(event);
}
