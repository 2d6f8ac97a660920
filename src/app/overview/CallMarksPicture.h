#pragma once
// The call marks of the sonagram strip drawn into a picture, away from the window's thread: tens
// of thousands of calls put millions of marks on the strip, far too many to draw in a paint. The
// strip's controller takes a scene when the calls or the view change, a job draws it, and the
// paint shows the picture once it is ready. Pure; any thread.

#include "framework/core/OverviewTypes.h"

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QTransform>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Everything that decides the picture's pixels, taken by value on the window's thread.
struct CallMarksScene {
    std::shared_ptr<const OverviewCallMarks> marks; // a version that cannot change
    // The call type of each mark where the marks carry none and the marks are coloured.
    std::shared_ptr<const std::vector<int>> types;
    bool colored = false;
    double frameWidth = 0; // W, view points
    double frameHeight = 0; // H, view points
    double topFrequency = 0; // kHz at the top of the strip
    double sampleCount = 0; // per channel
    int64_t visibleStart = 0; // samples
    int64_t visibleCount = 0;
    // The picture: its size in device pixels, their ratio to points, and the painter's transform
    // from view points into it.
    QSize size;
    double ratio = 1;
    QTransform transform;

    // Whether a picture of `other` lies where this one would: all but the marks and their colours.
    bool sameGeometry(const CallMarksScene& other) const;
    bool operator==(const CallMarksScene& other) const;
};

namespace callmarkspicture {

// The marks in view drawn into a transparent picture of `scene.size`, exactly as drawing them with
// drawCallMarks through `scene.transform` would; a null image when `cancel` was set meanwhile.
QImage draw(const CallMarksScene& scene, const std::atomic<bool>& cancel);

} // namespace callmarkspicture
