/*
 * Renders a designed curve as a sine sweep by stepping through a one-period table. synthesize
 * walks the samples once, adding a table step to a running phase index and updating the frequency
 * from the current segment, a straight line or a Bezier curve. Control points are taken in list
 * order, followed by a last straight segment to the call's end. The envelope factor is applied
 * sample by sample, the fades once at the end.
 */
#include "tools/core/CallDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace callsynthesis {

namespace {

// Just below 500 kHz: the highest frequency whose table step stays inside the table.
constexpr double highestFrequency = 499999.0;

double limitFrequency(double f)
{
    // std::clamp lets NaN through, and converting NaN to int in steps would be undefined.
    if (std::isnan(f))
        return 0.0;
    return std::clamp(f, 0.0, highestFrequency);
}

double hertz(double y)
{
    return y / pointsPerKHz * 1000.0;
}

const std::vector<double>& sineTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(tableSize);
        for (int i = 0; i < tableSize; ++i)
            t[size_t(i)] = std::sin(2.0 * std::numbers::pi * double(i) / double(tableSize));
        return t;
    }();
    return table;
}

} // namespace

int steps(double frequencyHz)
{
    const double f = limitFrequency(frequencyHz);
    // 50000 Hz gives 0.1 × 32768 = 3276.8, cut to 3276. The result stays below tableSize, so one
    // subtraction is enough to wrap the index in synthesize.
    return std::clamp(int(std::trunc(f / double(sampleRate) * double(tableSize))), 0, tableSize - 1);
}

float envelopeFactor(int envelope, int64_t j, int64_t n)
{
    if (n < 2)
        return 1.0f;
    switch (envelope) {
    case 2:
        return float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(j) / double(n - 1)));
    case 3: {
        // A parabola around the middle sample: with n = 1001, h is 500, giving 0 at both ends and
        // 1 at j = 500.
        const int64_t h = (n - 1) / 2;
        if (h == 0)
            return 1.0f;
        const float r = float(j - h) / float(h);
        return 1.0f - r * r;
    }
    case 4: {
        // Rises linearly from 1/256 at j = 0 to 1 at j = 255, then falls as a square to 0 at the
        // last sample.
        if (j <= 255)
            return 1.0f - std::abs(float(j - 255) / 256.0f);
        const float r = float(n - 1 - j) / float(n - 1);
        return r * r;
    }
    case 5: {
        if (j < n - 256) {
            const float r = float(j) / float(n - 1) - 1.0f;
            return 1.0f - r * r;
        }
        return 1.0f - std::abs(float(n - j - 255) / 256.0f);
    }
    default:
        return 1.0f;
    }
}

void applyFades(std::vector<float>& samples, int envelope)
{
    const int64_t n = int64_t(samples.size());
    int64_t length = 0;
    // length is the full cosine period; the loop uses its rising half, so 256 fades 128 samples
    // and i = 64 weighs 0.5.
    if (envelope == 0)
        length = 256;
    else if (envelope == 1)
        length = n < 2048 ? 512 : 2048;
    else
        return;
    for (int64_t i = 0; i < length / 2 && i < n; ++i) {
        const float w = float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * double(i) / double(length))));
        samples[size_t(i)] *= w;
        samples[size_t(n - 1 - i)] *= w;
    }
}

std::vector<float> synthesize(const SynthesisInput& in, std::vector<int>* stepTrace)
{
    if (!(in.viewWidth > 0) || !(in.timeBase > 0))
        return {};
    const double ppm = in.viewWidth / in.timeBase;
    const QPointF S = in.callStart, E = in.callEnd;
    const double duration = (E.x() - S.x()) / ppm;
    // Designs are drawn in a view of 100 ms or so; a minute is far beyond anything meaningful.
    if (!std::isfinite(duration) || duration < 1.0 || duration > 60000.0)
        return {};
    // 12.7 ms gives 12 × 500 = 6000 samples.
    const int64_t n = int64_t(std::trunc(duration)) * 500;
    const float A = in.amplitudePercent / 100.0f;
    const std::vector<double>& table = sineTable();
    const auto& points = in.controlPoints;
    auto position = [&](size_t k) { return points[k].pos.value_or(S); };
    auto toSample = [&](const QPointF& p) { return int64_t(std::trunc((p.x() - S.x()) / ppm * 500.0)); };
    // A point 2.5 ms after the start is sample 1250 for toSample but 1000 here.
    auto toMsSample = [&](const QPointF& p) { return int64_t(std::trunc((p.x() - S.x()) / ppm)) * 500; };
    // Frequency change per sample towards `to`; a segment without width holds the frequency.
    auto linearStep = [&](const QPointF& from, const QPointF& to) {
        const double length = (to.x() - from.x()) / ppm * 500.0;
        if (!(length > 0) || !std::isfinite(length))
            return 0.0;
        // Positive for a falling sweep, hence the subtractions in the loop: 50 to 25 kHz over 5000
        // samples is 5 Hz per sample.
        return (hertz(from.y()) - hertz(to.y())) / length;
    };

    std::vector<float> out(size_t(n), 0.0f);
    if (stepTrace)
        stepTrace->clear();
    QPointF prev = S, target = E;
    // k is the point being approached; -1 stands for the last segment, towards the end marker.
    int64_t k = -1, segEnd = n;
    if (!points.empty()) {
        target = position(0);
        k = 0;
        segEnd = toMsSample(target);
    }
    double f = limitFrequency(hertz(S.y()));
    int inc = steps(f);
    double step = linearStep(prev, target);
    int index = 0;
    int64_t segStart = 0, lastUpdate = 0;

    for (int64_t j = 0; j < n; ++j) {
        out[size_t(j)] = float(table[size_t(index)]) * A * envelopeFactor(in.envelope, j, n);
        if (stepTrace)
            stepTrace->push_back(inc);
        // The phase carries on across segments, so a frequency change makes no jump in the sine.
        index += inc;
        if (index >= tableSize)
            index -= tableSize;

        if (k == -1) {
            f = limitFrequency(f - step);
            inc = steps(f);
        } else if (j >= segEnd) {
            segStart = toSample(target);
            prev = target;
            ++k;
            if (k < int64_t(points.size())) {
                target = position(size_t(k));
                // Only the first point counts in whole milliseconds; later ones in samples.
                segEnd = toSample(target);
            } else {
                target = E;
                segEnd = n;
                k = -1;
            }
            // The new segment starts at the point's own frequency, whatever the last one had
            // reached.
            f = limitFrequency(hertz(prev.y()));
            step = linearStep(prev, target);
            inc = steps(f);
        } else if (points[size_t(k)].type == MarkerType::linear) {
            f = limitFrequency(f - step);
            inc = steps(f);
        } else {
            // A Bezier segment moves in whole periods of the current frequency; at 0 Hz it moves on
            // at once instead of waiting forever.
            const float period = f > 0 ? std::ceil(500000.0f / float(f)) : 1.0f;
            // At 50 kHz a period is 10 samples; until they have passed, the table step is held.
            if (float(j - lastUpdate) < period)
                continue;
            const float L = float((target.x() - prev.x()) / ppm) * 500.0f;
            if (!(L > 0))
                continue;
            const callMarker& m = points[size_t(k)];
            const float h0 = float(m.controlPoints.size() > 0 ? m.controlPoints[0].y() : prev.y());
            const float h1 = float(m.controlPoints.size() > 1 ? m.controlPoints[1].y() : target.y());
            const float t = float(j - segStart) / L, u = 1.0f - t;
            const float p0 = float(prev.y()), p1 = float(target.y());
            // The handles' x plays no part; t is the elapsed share of the segment. A quadratic at
            // t = 0.5 with heights 150, 90 and 60 gives 37.5 + 45 + 15 = 97.5, which is 32.5 kHz.
            const float y = m.type == MarkerType::quadratic
                ? u * u * p0 + 2.0f * t * u * h0 + t * t * p1
                : u * u * u * p0 + 3.0f * t * u * u * h0 + 3.0f * t * t * u * h1 + t * t * t * p1;
            f = limitFrequency(double(y * 1000.0f / 3.0f));
            inc = steps(f);
            lastUpdate = j;
        }
    }
    applyFades(out, in.envelope);
    return out;
}

} // namespace callsynthesis
