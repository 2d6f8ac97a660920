/*
 * Turns a scene into a picture: the marks in view get a position and a colour, and the finished
 * list goes to drawCallMarks. A cancelled run returns a null image, while a scene without marks
 * still returns the transparent picture, so the two must not be treated alike.
 */
#include "app/overview/CallMarksPicture.h"

#include "app/overview/CallMarkPainter.h"

#include <QColor>
#include <QPainter>

#include <algorithm>

namespace {
// How many marks are made between looks at the cancel flag.
constexpr size_t kBlock = 1 << 16;

// Any type other than 1 to 3 takes over the colour passed in, so the result depends on the marks
// handled before.
QRgb colourOfType(int type, QRgb before)
{
    switch (type) {
    case 1:
        return qRgb(170, 170, 170);
    case 2:
        return qRgb(40, 205, 65);
    case 3:
        return qRgb(255, 149, 0);
    default:
        return before; // the colour of the point before
    }
}
} // namespace

bool CallMarksScene::sameGeometry(const CallMarksScene& o) const
{
    return frameWidth == o.frameWidth && frameHeight == o.frameHeight
        && topFrequency == o.topFrequency && sampleCount == o.sampleCount
        && visibleStart == o.visibleStart && visibleCount == o.visibleCount && size == o.size
        && ratio == o.ratio && transform == o.transform;
}

bool CallMarksScene::operator==(const CallMarksScene& o) const
{
    // Marks and types are compared as pointers, so an equal list in a new object counts as a
    // change.
    return marks == o.marks && types == o.types && colored == o.colored && sameGeometry(o);
}

namespace callmarkspicture {

QImage draw(const CallMarksScene& scene, const std::atomic<bool>& cancel)
{
    QImage picture(scene.size, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scene.ratio);
    picture.fill(Qt::transparent);
    // Written as !(x > 0) so that NaN is turned away too; both values are divisors below.
    if (!scene.marks || !(scene.sampleCount > 0) || !(scene.topFrequency > 0))
        return picture;
    const OverviewCallMarks& marks = *scene.marks;
    const auto& samples = marks.callSamplesArray;
    const auto& freqs = marks.callFreqsArray;
    const size_t n = std::min(samples.size(), freqs.size());
    // A type list is used only if its length is n, because it is indexed like the marks; the
    // marks' own list goes first.
    const std::vector<int>* types = marks.callTypes.size() == n ? &marks.callTypes
        : scene.types && scene.types->size() == n               ? scene.types.get()
                                                                : nullptr;
    // The binary search, like the break at visibleEnd, relies on sample positions in ascending
    // order.
    const auto first = size_t(std::lower_bound(samples.begin(), samples.begin() + ptrdiff_t(n),
                                  double(scene.visibleStart))
        - samples.begin());
    // From 1000000 visible samples on, every second mark is skipped, counted from the first one in
    // view.
    const size_t stride = scene.visibleCount >= 1000000 ? 2 : 1;
    const double visibleEnd = double(scene.visibleStart) + double(scene.visibleCount);
    const double W = scene.frameWidth;
    const double H = scene.frameHeight;
    const double C = scene.sampleCount;
    const double F = scene.topFrequency;

    // Used for all marks when uncoloured, otherwise until the first type from 1 to 3.
    QRgb color = qRgb(255, 59, 48);
    std::vector<CallMark> drawn;
    drawn.reserve(std::min<size_t>((n - first) / stride + 1, 1u << 20));
    size_t made = 0;
    for (size_t i = first; i < n; i += stride) {
        const double position = samples[i];
        if (position > visibleEnd)
            break;
        if (++made % kBlock == 0 && cancel.load())
            return {};
        // With W 1000 and C 500000, position 250000 gives x 499.5, so the mark spans 499.5 to
        // 500.5.
        if (scene.colored && types)
            color = colourOfType((*types)[i], color);
        // The 1-point mark is centred on its sample, at every zoom.
        drawn.push_back({W / C * position - 0.5, freqs[i] * H / F, color});
    }
    if (cancel.load())
        return {};
    QPainter painter(&picture);
    // Clipped to the picture, as the strip's kept picture is.
    painter.setClipRect(QRect(QPoint(0, 0), scene.size));
    // Set after the clip, which would otherwise be mapped through this transform.
    painter.setTransform(scene.transform);
    drawCallMarks(painter, drawn, &cancel);
    painter.end();
    // drawCallMarks may stop early without reporting it, so the flag is read again to keep back a
    // half-drawn picture.
    if (cancel.load())
        return {};
    return picture;
}

} // namespace callmarkspicture
