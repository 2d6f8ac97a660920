#include "audio/PlayerMarker.h"

#include "sound/Checked.h"

#include <QPainter>

PlayerMarker::PlayerMarker(QWidget* overviewView)
    : QWidget(overviewView)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 1, overviewView ? overviewView->height() : 0);
    show();
    raise();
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

void PlayerMarker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 205, 65));
}
