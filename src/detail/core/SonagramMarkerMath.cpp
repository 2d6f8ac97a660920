/*
 * Converts marker points between sound coordinates (sample and kHz) and view points, which depend
 * on the current frame. samplePosition and frequency lead from view to sound, viewPoint leads
 * back, and reposition uses it to rebuild the drawn geometry from sampleFreq. When the sound's
 * scale changes, pointScale gives the factors and rescale applies them to sampleFreq alone, so the
 * drawn geometry follows only once reposition runs.
 */
#include "detail/core/SonagramMarkerMath.h"

#include <QCoreApplication>

#include <cmath>

namespace markermath {

namespace {
bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}
} // namespace

std::optional<double> samplePosition(double x, const Frame& f)
{
    if (!(f.width > 0))
        return std::nullopt;
    // The width spans size minus one FFT length, and positions refer to the middle of the FFT
    // window. With start 0, size 11024, FFT size 1024 and width 1000, x = 100 gives 1000 + 512 =
    // 1512, which viewPoint turns back into 100.
    const double n = double(f.fftSize);
    return double(f.start) + x * (double(f.size) - n) / f.width + n / 2;
}

std::optional<double> frequency(double y, const Frame& f)
{
    if (!(f.height > 0))
        return std::nullopt;
    return y / f.height * f.topKHz;
}

std::optional<QPointF> viewPoint(const QPointF& sampleFreq, const Frame& f)
{
    const double span = double(f.size) - double(f.fftSize);
    if (!(span > 0) || !(f.width > 0) || !(f.height > 0) || !(f.topKHz > 0))
        return std::nullopt;
    const double scale = f.width / span;
    return QPointF((sampleFreq.x() - double(f.start) - double(f.fftSize) * 0.5) * scale,
        sampleFreq.y() / f.topKHz * f.height);
}

SonagramMarkerAttach attachment(const QPointF& P, const QPointF& L)
{
    // Ties count as right and top: equal x takes the right side, equal y the top.
    const bool up = P.y() < L.y();
    if (P.x() < L.x())
        return up ? SonagramMarkerAttach::bottomLeft : SonagramMarkerAttach::topLeft;
    return up ? SonagramMarkerAttach::bottomRight : SonagramMarkerAttach::topRight;
}

bool reposition(
    std::vector<SonagramMarker>& markers, const Frame& frame, const QString& overlapTitle)
{
    // viewPoint refuses on the frame alone, never on the point, so this one probe makes the
    // dereference in the loop valid and leaves the markers untouched on failure.
    if (!viewPoint(QPointF(), frame))
        return false;
    for (SonagramMarker& m : markers) {
        for (int j = 0; j < m.sampleFreq.size(); ++j) {
            const QPointF p = *viewPoint(m.sampleFreq[j], frame);
            if (j < m.corners.size())
                m.corners[j] = p;
            else
                m.corners.append(p);
            if (j == 0)
                m.origin = p;
            // A marker with a single point gets both its origin and its label from that point.
            if (j == m.sampleFreq.size() - 1) {
                m.labelPosition = p;
                m.labelLayer.frame.moveTopLeft(p);
            }
        }
        // These two values are what placedWithOtherSettings compares later.
        m.lastOverlap = overlapTitle;
        m.lastFFTSize = frame.fftSize;
    }
    return true;
}

std::optional<PointScale> pointScale(const SoundScale& from, const SoundScale& to)
{
    if (from.samplerate <= 0 || to.samplerate <= 0 || from.timeExpansion <= 0
        || to.timeExpansion <= 0)
        return std::nullopt;
    if (from.samplerate == to.samplerate && from.timeExpansion == to.timeExpansion)
        return std::nullopt;
    const double expansion = double(to.timeExpansion) / double(from.timeExpansion);
    // An unchanged sample count means the same samples are read at another rate, so only
    // frequencies scale: 48000 to 96000 gives {1, 2}. If the count differs too, positions scale
    // with the rate and frequencies with the expansion alone: {2, 1}.
    if (from.samplerate == to.samplerate || from.sampleCount == to.sampleCount)
        return PointScale {1.0, double(to.samplerate) / double(from.samplerate) * expansion};
    return PointScale {double(to.samplerate) / double(from.samplerate), expansion};
}

// The factors multiply the stored points in place, so apply them once per change of scale.
void rescale(std::vector<SonagramMarker>& markers, const PointScale& scale)
{
    for (SonagramMarker& m : markers)
        for (QPointF& p : m.sampleFreq)
            p = QPointF(p.x() * scale.samples, p.y() * scale.kHz);
}

bool placedWithOtherSettings(
    const std::vector<SonagramMarker>& markers, int fftSize, const QString& overlapTitle)
{
    for (const SonagramMarker& m : markers)
        if (m.lastFFTSize != fftSize || m.lastOverlap != overlapTitle)
            return true;
    return false;
}

std::optional<QString> implausible(const std::vector<SonagramMarker>& markers, int64_t maxPoints)
{
    auto tr
        = [](const char* text) { return QCoreApplication::translate("SonagramMarkerList", text); };
    int64_t points = 0;
    for (const SonagramMarker& m : markers) {
        // The total runs across all markers and is tested before a marker's points are walked, so
        // an oversized list ends early; exactly maxPoints is still accepted.
        points += m.sampleFreq.size();
        if (points > maxPoints)
            return tr("The list holds more points than a sonagram can show.");
        if (!finite(m.origin) || !finite(m.labelPosition))
            return tr("A marker holds a number that is not finite.");
        for (const QPointF& p : m.sampleFreq)
            if (!finite(p))
                return tr("A marker holds a number that is not finite.");
    }
    return std::nullopt;
}

} // namespace markermath
