#pragma once
// Draws the call marks of the sonagram strip: 1-point rectangle outlines in a 1-point pen, one per
// curve point. Tens of thousands of calls put millions of marks on a strip a few hundred pixels
// high, so marks that a later mark paints over pixel for pixel are left out; what the strip shows
// stays what drawing every mark in order shows.

#include <QRgb>

#include <atomic>
#include <vector>

class QPainter;

struct CallMark {
    double x = 0; // top-left corner in the painter's coordinates
    double y = 0;
    QRgb color = 0;
};

// Draws `marks` in order as QPainter::drawRect(QRectF(x, y, 1, 1)) outlines in a 1-point pen of
// each mark's colour, no brush, no antialiasing. Stops early, the picture unfinished, once `cancel`
// (when given) is set.
void drawCallMarks(QPainter& painter, const std::vector<CallMark>& marks,
    const std::atomic<bool>* cancel = nullptr);
