#include "audio/PlayerMarker.h"

#include "app/core/SoundViewState.h"
#include "sound/Checked.h"

#include <QEvent>
#include <QPainter>

PlayerMarker::PlayerMarker(QWidget* strip)
    : QWidget(strip)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 1, strip ? strip->height() : 0);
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
    connect(&state, &SoundViewState::playPositionChanged, this, [this](std::optional<int64_t> position) {
        if (position)
            movePlayerMarker(0, *position, m_sampleCount);
    });
}

double PlayerMarker::markerX(int64_t selectionStart, int64_t position, int64_t sampleCount, double width)
{
    return sonvexa::safeDivide(double(selectionStart + position), double(sampleCount)) * width;
}

void PlayerMarker::movePlayerMarker(int64_t selectionStart, int64_t position, int64_t sampleCount)
{
    const QWidget* view = parentWidget();
    if (!view)
        return;
    const double x = markerX(selectionStart, position, sampleCount, view->width());
    setGeometry(sonvexa::checkedInt<int>(x), 0, 1, view->height());
    raise();
}

void PlayerMarker::changeEvent(QEvent* event)
{
    // Put over a strip: the line starts at its left edge, as high as the strip.
    if (event->type() == QEvent::ParentChange)
        if (const QWidget* view = parentWidget())
            setGeometry(0, 0, 1, view->height());
    QWidget::changeEvent(event);
}

void PlayerMarker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 205, 65));
}
