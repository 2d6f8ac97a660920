#pragma once
// Where the markers of the detail sonagram sit. A marker point is kept twice: in view points of the
// rendered picture and as (sample position, frequency in kHz), the form that survives a render with
// other FFT settings or another range. The picture's columns are centred half an FFT length after
// their first sample, and its width spans size − N samples. Pure functions; any thread.

#include "sound/SonagramMarker.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace markermath {

// The rendered picture: its range in samples, FFT size, view size in points and top frequency.
struct Frame {
    int64_t start = 0;
    int64_t size = 0;
    int fftSize = 1024;
    double width = 0;
    double height = 0;
    double topKHz = 250;
    bool operator==(const Frame&) const = default;
};

// start + x × (size − N) ÷ width + N ÷ 2; none for a view without width.
std::optional<double> samplePosition(double x, const Frame& frame);
// y ÷ height × top; none for a view without height.
std::optional<double> frequency(double y, const Frame& frame);
// The inverse: ((p − start − N/2) × width ÷ (size − N), f ÷ top × height); none when the range
// spans N samples or fewer, or the frame has no size.
std::optional<QPointF> viewPoint(const QPointF& sampleFreq, const Frame& frame);

// The label corner that continues the last segment from P to L (a vertical or horizontal segment
// counts as not going right or not going up).
SonagramMarkerAttach attachment(const QPointF& P, const QPointF& L);

// Places every marker's points, origin, label position and label origin for `frame`, and records
// the FFT size and overlap title. False, and nothing changed, when the frame cannot place points.
bool reposition(
    std::vector<SonagramMarker>& markers, const Frame& frame, const QString& overlapTitle);

// Whether any marker was placed with other FFT settings than these.
bool placedWithOtherSettings(
    const std::vector<SonagramMarker>& markers, int fftSize, const QString& overlapTitle);

// A marker list read from a file that can be shown: finite numbers, at most `maxPoints` points in
// all. The reason when not.
std::optional<QString> implausible(
    const std::vector<SonagramMarker>& markers, int64_t maxPoints = 1000000);

} // namespace markermath
