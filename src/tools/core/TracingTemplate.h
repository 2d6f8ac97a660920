#pragma once
// The tracing template of the call generator: a piece of a detail sonagram that the detail window
// left on the named pasteboard "SonvexaCallOverlay" as three items: the text "origin: <rows>", the
// text "res: <ms per pixel> <kHz per pixel>" and the image (TIFF). An item offering text counts
// as text even when it also offers an image; texts are split at blanks, the first piece being the
// word with its colon. Texts with missing or non-numeric pieces are ignored. Plain functions; any
// thread (QImage only).

#include "sound/NamedPasteboard.h"

#include <QImage>
#include <QRectF>

#include <optional>
#include <vector>

namespace tracingtemplate {

struct Reading {
    double origin = -1; // image rows below 0 kHz (the writer sends 0)
    double kHzPerPixel = 1;
    std::optional<double> xRes; // ms per pixel, when a "res" text was read
    QImage image; // the last image item; null when none was found
    bool imageFailed = false; // an image item made no image: the reading stopped there
};

// Reads the items in order as the paste does; stops at an image item that makes no image.
Reading read(const std::vector<NamedPasteboard::Item>& items);

// Whether an item counting as an image makes an image.
bool hasTemplateImage(const std::vector<NamedPasteboard::Item>& items);

// Points per image column: W / timeBase × ms per pixel.
double imageXRes(double viewWidth, double timeBase, double xRes);
// Points per image row for 100 kHz across the view's height: H / 100 × kHz per pixel.
double imageYRes(double viewHeight, double kHzPerPixel);
// Where the scaled image lies in the view (y up): lower-left at (0, origin × kHz per pixel × H /
// 100).
QRectF frame(const QSize& imageSize, double xScale, double yScale, double origin,
    double kHzPerPixel, double viewHeight);

} // namespace tracingtemplate
