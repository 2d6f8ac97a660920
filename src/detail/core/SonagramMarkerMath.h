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

// The sound that marker points are measured in: its stored rate (Hz), time expansion and
// length in samples per channel.
struct SoundScale {
    int64_t samplerate = 0;
    int timeExpansion = 1;
    int64_t sampleCount = 0;
    bool operator==(const SoundScale&) const = default;
};

// What a marker point is multiplied by to stay on the same piece of the sound.
struct PointScale {
    double samples = 1;
    double kHz = 1;
};

// How points measured in `from` are measured in `to`, so that they keep marking the same piece of
// the sound; none when nothing moves (the same rates, or a rate that is not above 0). Samples that
// were relabelled (same count) keep their positions and their place in the band, so their kHz
// follow the real-time rate; converted samples (a new count) lie at positions scaled by the rates
// and keep their frequency at the stored rate, so their kHz follow only the time expansion.
std::optional<PointScale> pointScale(const SoundScale& from, const SoundScale& to);
// Every point of every marker times `scale`; the view-point fields wait for the next placement.
void rescale(std::vector<SonagramMarker>& markers, const PointScale& scale);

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
